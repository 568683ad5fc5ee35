#include "platform/sim/sim_question_panels.hpp"

#include <cstdio>

namespace kelvo::platform {

class SimQuestionPanels::Panel final : public QuestionPanel {
 public:
  Panel(SimQuestionPanels& owner, std::shared_ptr<Entry> entry)
      : owner_(owner), entry_(std::move(entry)) {}
  ~Panel() override { hide(); }

  void show(OnAnswer onAnswer) override {
    entry_->onAnswer = std::move(onAnswer);
    entry_->record.shown = true;
    entry_->record.hidden = false;
    std::fprintf(stderr, "KelvoAgent sim: panel shown: %s\n", entry_->record.texts.title.c_str());
    std::fflush(stderr);
  }
  void hide() override {
    if (!entry_->record.shown || entry_->record.hidden) return;
    entry_->record.hidden = true;
    entry_->onAnswer = nullptr;
  }
  std::optional<base::Rect> frame() const override {
    if (!entry_->record.shown || entry_->record.hidden) return std::nullopt;
    return owner_.panelFrame();
  }

 private:
  SimQuestionPanels& owner_;
  std::shared_ptr<Entry> entry_;
};

std::unique_ptr<QuestionPanel> SimQuestionPanels::make(const Texts& texts) {
  auto entry = std::make_shared<Entry>();
  entry->record.texts = texts;
  entries_.push_back(entry);
  return std::make_unique<Panel>(*this, std::move(entry));
}

bool SimQuestionPanels::answerFront(QuestionPanel::Answer answer, bool remember) {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    auto entry = *it;
    if (!entry->record.shown || entry->record.hidden || !entry->onAnswer) continue;
    // A copy: the answer may hide the panel, which drops the stored callback.
    auto onAnswer = entry->onAnswer;
    onAnswer(answer, remember && entry->record.texts.showsRemember);
    return true;
  }
  return false;
}

std::vector<SimQuestionPanels::Record> SimQuestionPanels::panels() const {
  std::vector<Record> records;
  for (const auto& entry : entries_) records.push_back(entry->record);
  return records;
}

std::size_t SimQuestionPanels::openCount() const {
  std::size_t open = 0;
  for (const auto& entry : entries_) open += entry->record.shown && !entry->record.hidden;
  return open;
}

base::Rect SimQuestionPanels::panelFrame() const {
  constexpr double kWidth = 420;
  constexpr double kHeight = 180;
  const auto screens = screens_.list();
  if (screens.empty()) return {0, 0, kWidth, kHeight};
  const auto& main = screens.front();
  return {main.x + (main.width - kWidth) / 2, main.y + (main.height - kHeight) / 2, kWidth,
          kHeight};
}

}  // namespace kelvo::platform
