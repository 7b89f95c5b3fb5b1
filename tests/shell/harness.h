// Builds an application on the in-memory backend and keeps a pointer to the
// backend so that tests can drive it.
#pragma once

#include <memory>

#include "shell/app.h"
#include "support/fake_backend.h"

namespace tessaly::testing {

struct ShellHarness {
  FakeBackend* backend = nullptr;
  std::optional<shell::App> app;

  Result<void> build(shell::Builder builder) {
    auto fake = std::make_unique<FakeBackend>();
    backend = fake.get();
    shell::AppConfig config{"Tessaly", "2.0.6", "org.example.test", nullptr};
    auto built = builder.build(std::move(config), std::move(fake));
    if (!built) return fail(built.error());
    app = *built;
    return {};
  }
};

}  // namespace tessaly::testing
