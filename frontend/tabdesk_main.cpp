// The front end's entry: the window, or the same start operation headless.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "common/failure.h"
#include "common/display.h"
#include "common/files.h"
#include "frontend/frm_call_tabmend.h"
#include "frontend/german_texts.h"
#include "frontend/frontend_options.h"
#include "frontend/headless_frontend.h"

namespace tabfix {
namespace {

FrontendSettings SettingsFromEnvironment(const FrontendOptions& options) {
  FrontendSettings settings;
  settings.programFolder = ProgramFolder();
  settings.engineFolder = EngineFolder();
  if (const char* wait = std::getenv("TABDESK_WAIT_MS"); wait != nullptr && *wait != '\0') {
    char* end = nullptr;
    long ms = std::strtol(wait, &end, 10);
    // The whole text must be a number from 1 to 86400000: "5000" passes, "5000x" stops at the x,
    // and "0" is refused. The upper bound also keeps the cast to int below from losing digits.
    if (*end != '\0' || ms <= 0 || ms > 86400000)
      throw Failure(kErrInvalidArgument, std::string("Ungültiger Wert für TABDESK_WAIT_MS: ") + wait);
    settings.waitMs = static_cast<int>(ms);
  }
  if (const char* pw = std::getenv("TABFIXER_PASSWORD"); pw != nullptr && *pw != '\0') settings.password = pw;
  // Read after the environment, so standard input wins. An empty line or the end of input sets an
  // empty password, not a missing one.
  if (options.passwordFromStdin) {
    std::string line;
    std::getline(std::cin, line);
    // getline removes the newline alone; after a CR LF ending the carriage return would become
    // part of the password.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    settings.password = line;
  }
  return settings;
}

int RunHeadless(const FrontendOptions& options, FrontendSettings settings) {
  settings.engineWindowMode = "none";
  StartInputs inputs = options.argumentString ? InputsFromArgumentString(*options.argumentString) : options.inputs;
  // Nothing names a source or target here, so this ends with status 2, as unusable arguments do in
  // main.
  if (!options.argumentString && !options.optionsGiven) {
    std::fputs(kFrontendUsage.c_str(), stderr);
    return 2;
  }
  HeadlessFrontend ui(options.overwrite);
  return HeadlessExitStatus(StartOperation(inputs, ui, std::move(settings)));
}

int RunWindow(int argc, char** argv, const FrontendOptions& options, FrontendSettings settings) {
  QApplication app(argc, argv);
  // The translation has to be in place before the window and its dialogs take their texts.
  InstallGermanTexts(app);
  settings.engineWindowMode = "hidden";
  FrmCallTabmend window(std::move(settings));
  // Inputs from the command line start the repair at once. Start returns the repair's result, so
  // the event loop below begins only after it.
  if (options.argumentString || options.optionsGiven) {
    window.Fill(options.argumentString ? InputsFromArgumentString(*options.argumentString) : options.inputs);
    window.Start();
  }
  window.show();
  return app.exec();
}

}  // namespace
}  // namespace tabfix

int main(int argc, char** argv) {
  using namespace tabfix;
  try {
    FrontendOptions options = ParseFrontendOptions(argc, argv);
    if (options.help) {
      std::fputs(kFrontendUsage.c_str(), stdout);
      return 0;
    }
    FrontendSettings settings = SettingsFromEnvironment(options);
    // The choice falls before RunWindow builds its QApplication, which normally needs a display.
    if (options.headless || !HasDisplay()) return RunHeadless(options, std::move(settings));
    return RunWindow(argc, argv, options, std::move(settings));
  } catch (const Failure& failure) {
    std::fprintf(stderr, "Tabdesk: %s\n%s", failure.Text().c_str(), kFrontendUsage.c_str());
    return 2;
  }
}
