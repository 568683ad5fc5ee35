#pragma once

// Parts of the windows' fixtures beyond UiTest, each a base class to list after it: what the
// consent window's link coordinator and the diagnostics window's model need.
#include <filesystem>
#include <fstream>
#include <functional>

#include <boost/asio/io_context.hpp>

#include "app/agent_state.hpp"
#include "app/diagnostics_model.hpp"
#include "app/link_coordinator.hpp"
#include "desktop/hidden_apps_store.hpp"
#include "platform/bundle_info.hpp"
#include "platform/keychain.hpp"
#include "platform/settings_store.hpp"
#include "platform/sim/sim_backend.hpp"
#include "platform/sim/sim_workspace.hpp"
#include "platform/virtual_clock.hpp"
#include "service/heartbeat_builder.hpp"
#include "service/network_context.hpp"
#include "support/fake_service.hpp"

namespace kelvo::testing {

// A link coordinator whose calls the fake service answers, over the simulated desktop's secret
// store, with the bundle's info file written into `folder`; `io` runs its main thread.
struct LinkParts {
  LinkParts(const std::filesystem::path& folder, boost::asio::io_context& io,
            platform::VirtualTime& time, AgentState& state,
            std::function<void()> unlockKeyring = {})
      : io_(io),
        bundle(writeInfo(folder)),
        keychain(backend.secretStore()),
        keyring({keychain, io.get_executor(), io.get_executor(), io.get_executor()}),
        heartbeat(HeartbeatBuilder::Services{.bundle = bundle,
                                             .system = backend.systemInfo(),
                                             .screens = backend.screens(),
                                             .mirror = state.mirror()}),
        link(LinkCoordinator::Services{.network = network,
                                       .main = io.get_executor(),
                                       .clock = time.monotonic(),
                                       .keyring = keyring,
                                       .heartbeat = heartbeat,
                                       .httpBase = service.httpBaseUrl(),
                                       .unlockKeyring = std::move(unlockKeyring)}) {}
  ~LinkParts() {
    io_.poll();
    network.stop();
  }
  LinkParts(const LinkParts&) = delete;
  LinkParts& operator=(const LinkParts&) = delete;

  static std::filesystem::path writeInfo(const std::filesystem::path& folder) {
    std::ofstream(folder / "info.json") << R"({"CFBundleShortVersionString": "1.2.3"})";
    return folder / "info.json";
  }

 private:
  boost::asio::io_context& io_;

 public:
  FakeService service;
  NetworkContext network;
  platform::SimBackend backend;
  platform::BundleInfo bundle;
  Keychain keychain;
  KeyringAccess keyring;
  HeartbeatBuilder heartbeat;
  LinkCoordinator link;
};

// The diagnostics window's model over a simulated workspace and a hidden-apps store in
// `settings`, reading `permissions`; `io` runs its main thread.
struct DiagnosticsParts {
  DiagnosticsParts(platform::SettingsStore& settings, boost::asio::io_context& io,
                   platform::VirtualTime& time, const Permissions& permissions)
      : store(settings, io.get_executor()),
        model({.workspace = workspace,
               .hiddenApps = store,
               .tree = {},
               .confirmations = nullptr,
               .monotonic = time.monotonic(),
               .main = io.get_executor(),
               .permissions = [&permissions] { return permissions; }}) {}

  platform::SimWorkspace workspace;
  HiddenAppsStore store;
  DiagnosticsModel model;
};

}  // namespace kelvo::testing
