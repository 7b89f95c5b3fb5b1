// Hands one package file to the GTK backend's package installer, from a
// worker thread as the update flow does, and reports the outcome: "installed"
// on standard output and status 0, or the error on standard error and
// status 1 (2 for bad usage).
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "base/result.h"
#include "shell/gtk/gtk_backend.h"
#include "shell/gtk/linked_engine.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: package_install_helper PACKAGE\n";
    return 2;
  }
  auto backend = tessaly::shell::makeGtkBackend({argv[0]}, tessaly::shell::linkedEngine);
  tessaly::Result<void> installed;
  std::thread worker([&] { installed = backend->installPackage(std::filesystem::path(argv[1])); });
  worker.join();
  if (!installed) {
    std::cerr << installed.error() << '\n';
    return 1;
  }
  std::cout << "installed\n";
  return 0;
}
