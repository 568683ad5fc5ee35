#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "backend_factory.hpp"
#include "platform/actor_pool.hpp"
#include "platform/linux/qt_main_executor.hpp"
#include "platform/system_clocks.hpp"

int main(int argc, char** argv) {
  using namespace kelvo;
  const std::vector<std::string> args(argv + 1, argv + argc);
  auto choice = platform::chooseBackend(args, [](const char* name) { return std::getenv(name); });
  if (!choice) {
    std::fprintf(stderr, "KelvoAgent: %s\n", choice.error().c_str());
    return 2;
  }
  // The simulated desktop needs no display; Qt then draws off screen.
  const char* display = std::getenv("DISPLAY");
  if (choice->kind == platform::BackendKind::sim && (display == nullptr || *display == '\0')) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName("KelvoAgent");
  QApplication::setQuitOnLastWindowClosed(false);

  // Platform services hold Qt objects: create them after the application
  // object and destroy them before it.
  auto backend = makeBackend(*choice);
  if (!backend) {
    std::fprintf(stderr, "KelvoAgent: %s\n", backend.error().c_str());
    return 2;
  }
  platform::QtMainLoop mainLoop;
  platform::SystemClocks clocks;
  platform::ActorPool actors(2);
  return QApplication::exec();
}
