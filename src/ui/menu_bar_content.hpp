#pragma once

#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "app/agent_status.hpp"
#include "protocol/computer_agents.hpp"
#include "protocol/permissions.hpp"

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace kelvo {

class AnswerHold;
class StatusHeader;
struct InterfaceServices;

// The agents holding, waiting for and paused on this computer, each with a pause or resume link.
// It follows the live agents by what changed: a row is kept by its agent's ref, its texts are set
// again only where they changed, and rows are made only for agents new to the list. A press tells
// the service and shows at once that the agent is pausing (or resuming), until the service's next
// list. The rows sit in a scroll area exactly as tall as the first `visibleRows` rows (or fewer,
// see setMostListHeight), so a long list scrolls instead of stretching the window holding it.
// Main thread only.
class LiveAgentsSection final : public QWidget {
 public:
  using PlatformName = std::function<std::optional<std::string>(const std::optional<std::string>&)>;
  using SetPaused = std::function<void(const std::string& ref, bool paused)>;
  LiveAgentsSection(PlatformName platformName, SetPaused setPaused, int visibleRows,
                    QWidget* parent = nullptr);
  ~LiveAgentsSection() override;
  // The section over the shared state: agents named by their connections' platforms, the links
  // pausing and resuming them through the services. Empty until setAgents.
  static LiveAgentsSection* of(InterfaceServices& services, int visibleRows);

  // Shows `agents`. A list other than the one shown ends every pause and resume under way; the
  // same list again only reads the platform names afresh (the connections changed).
  void setAgents(const ComputerAgents& agents);
  // Bounds the list's height: it shows the whole rows that fit (the rest scroll), or a part of
  // the first where not even that one does. Unbounded at first.
  void setMostListHeight(int height);
  // The list's height under the bound `most`.
  int listHeightWithin(int most) const;
  // The section's height besides its list: the title above it.
  int heightBesideList() const;

 private:
  struct Row;
  struct Wanted;
  void draw(Row& row, const Wanted& wanted);
  void press(const std::string& key);

  PlatformName platformName_;
  SetPaused setPaused_;
  // The answer hold of the window holding the section, which a press that resumes an agent keeps
  // (it gives power back); none: no hold.
  std::function<AnswerHold&()> hold_;
  ComputerAgents agents_;
  std::set<std::string> pending_;  // refs pressed since the list shown came
  std::map<std::string, Row> rows_;
  QLabel* title_;
  QVBoxLayout* list_;
  QScrollArea* scroll_;
};

// The tray panel, 320 points wide: status and its action, the recording note, the live agents,
// the three newest activity entries, keep-awake, open and quit. Built once and changed in place,
// so that a control the owner looks at stays the one they see and the panel keeps its size while
// nothing it shows changed: the recent entries follow the log by themselves, the live agents keep
// their rows, and the rest is set again, while shown, on a change of what it shows, and as it is
// shown, only where it changed. Reads the permissions each time it is shown.
class MenuBarContent final : public QWidget {
 public:
  explicit MenuBarContent(InterfaceServices& services, QWidget* parent = nullptr);
  ~MenuBarContent() override;

  // Shows the current state (all but the recent entries).
  void refresh();
  LiveAgentsSection& agents() { return *agents_; }
  // Reads the permissions and shows the current state while hidden, so the window holding it can
  // be sized and placed for what it will show, and shows it all at once; the next show does not
  // read them again.
  void prepareToShow();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void buildStatus(QVBoxLayout& layout);
  void buildBottom(QVBoxLayout& layout);
  void drawStatus(const AgentStatus& status);

  InterfaceServices& services_;
  Permissions permissions_;
  std::optional<AgentStatus> drawn_;  // the status shown
  StatusHeader* header_;
  QPushButton* statusAction_;
  QLabel* actionSymbol_;
  QLabel* actionTitle_;
  QLabel* pauseShortcut_;
  QPushButton* secondaryAction_;
  QWidget* hintRoom_;  // the room of the line said of a refusal, while an action may grant
  QLabel* resumeHint_;
  QLabel* recordingNote_;
  LiveAgentsSection* agents_;
  QCheckBox* keepAwake_;
  bool refreshPending_ = false;
  bool prepared_ = false;
  std::vector<boost::signals2::scoped_connection> observing_;
};

}  // namespace kelvo
