// The settings file's reading rules on any text. Oracles: a record read from
// a text is written (after the opacity repair the program makes at start)
// and read back as the same record, and writing that again gives the same
// text; the snapshot sent to listeners can always be built.
#include <cstddef>
#include <cstdint>

#include "check.h"
#include "trayshell/settings.h"

using tessaly::fuzz::check;
using namespace tessaly::trayshell;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto record = parseSettingsText(tessaly::fuzz::textOf(data, size));
  if (!record) return 0;
  record->opacity = normaliseOpacity(record->opacity);

  auto text = settingsFileText(*record);
  check(text.has_value(), "a record read from a file can be written");
  auto again = parseSettingsText(*text);
  check(again.has_value(), "a written file can be read");
  check(*again == *record, "a written record reads back unchanged");
  auto textAgain = settingsFileText(*again);
  check(textAgain.has_value() && *textAgain == *text, "writing is stable");
  check(!settingsSnapshot(*record).is_null(), "the snapshot can be built");
  return 0;
}
