#pragma once

#include <QPointer>
#include <QWidget>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <boost/signals2/connection.hpp>

#include "app/link_coordinator.hpp"
#include "platform/agent_input_record.hpp"
#include "platform/clock.hpp"
#include "platform/workspace.hpp"

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kelvo {

class AnswerHold;
class OwnerFocusGate;

// The window in which the owner decides on a link offer: who asks, whether the service verified
// the platform's domain, a switch per requested scope, Deny and Allow. It shows what the link
// coordinator publishes and changes nothing except through the coordinator's operations. While the
// link is checked it says so, in the room an offer takes, so that the offer replaces it where it
// stands. It comes up centred on the screen's available area and stays inside it; while an offer
// is on show its controls keep their place; once the owner has answered (denied, or allowed and
// linked) it closes.
// Allow and the scope switches keep the window's answer hold (AnswerHold, with `workspace` telling
// how the window shows, on `monotonic`); Deny, Escape and unticking act at once. Keys act in it
// only after the owner's click in it that counts under the hold (OwnerFocusGate). A dropped key or
// a click the hold did not count brings up a line that says why. The keyboard's first stop in an
// offer is Deny. Main thread only.
class ConsentWindow final : public QWidget {
 public:
  ConsentWindow(LinkCoordinator& coordinator, platform::Workspace& workspace,
                const platform::Clock& monotonic, QWidget* parent = nullptr);
  ~ConsentWindow() override;

  // The window is on screen with a link offer for the owner to decide.
  bool showsOffer() const;

  // Acts as the owner who has read the window would, through the same buttons and switches
  // (disabled ones do nothing) but without the window's hold: "allow", "deny", "unlock",
  // "cancelWait" (the Cancel of a link being checked or waiting for the keyring), "switch <scope>
  // on|off". False for any other text.
  bool perform(std::string_view command);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // What the content was built for: an offer's token, an error, a link waiting for the keyring, a
  // link being checked, or nothing to show.
  struct Shown {
    std::optional<std::string> token;
    bool error = false;
    bool waitingForKeyring = false;
    std::string keyringWait;  // why, as said
    bool checking = false;
    friend bool operator==(const Shown&, const Shown&) = default;
  };

  void refresh();
  void rebuild();
  void buildOffer(const LinkOffer& offer);
  void buildMessage();
  void buildChecking();
  // A Cancel that ends the link the window waits on, and the window with it.
  QPushButton* cancelButton();
  void update();
  void allow();
  void closeIfAnswered();

  LinkCoordinator& coordinator_;
  AnswerHold* hold_ = nullptr;      // a child of the window
  OwnerFocusGate* gate_ = nullptr;  // a child of the window
  QVBoxLayout* layout_ = nullptr;
  QPointer<QWidget> content_;
  std::optional<Shown> shown_;
  std::map<AgentScope, QCheckBox*> switches_;
  QLabel* failure_ = nullptr;
  QPushButton* allow_ = nullptr;
  QPushButton* deny_ = nullptr;
  QPushButton* unlock_ = nullptr;
  QLabel* keysHint_ = nullptr;
  // The height of the last offer's content: the room kept while the next link is checked.
  std::optional<int> offerHeight_;
  boost::signals2::scoped_connection changed_;
  boost::signals2::scoped_connection denied_;
  boost::signals2::scoped_connection completed_;
};

}  // namespace kelvo
