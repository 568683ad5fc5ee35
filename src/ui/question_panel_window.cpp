#include "ui/question_panel_window.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTextOption>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

#include "platform/localization.hpp"
#include "ui/kelvo_style.hpp"
#include "ui/owner_focus_gate.hpp"
#include "ui/window_stacking.hpp"

namespace kelvo {
namespace {

using platform::QuestionPanel;

constexpr int kWidth = 420;
constexpr int kMinHeight = 180;
constexpr int kDetailMaxLines = 8;

QString qt(const std::string& text) {
  return QString::fromStdString(text);
}

// The window itself; it reports its close button through `onClose`.
class PanelWidget final : public QWidget {
 public:
  std::function<void()> onClose;

 protected:
  void closeEvent(QCloseEvent* event) override {
    event->accept();
    if (onClose) onClose();
  }
};

class QtQuestionPanel final : public QuestionPanel {
 public:
  QtQuestionPanel(const platform::QuestionPanels::Texts& texts, platform::Workspace& workspace,
                  platform::Clock& monotonic, const platform::AgentInputRecord* agentInput)
      : workspace_(workspace), monotonic_(monotonic), widget_(new PanelWidget) {
    build(texts);
    gate_ = new OwnerFocusGate(*widget_, monotonic_, agentInput);
  }
  ~QtQuestionPanel() override {
    onAnswer_ = nullptr;
    delete widget_.data();
  }

  void show(OnAnswer onAnswer) override {
    if (!widget_) return;
    onAnswer_ = std::move(onAnswer);
    widget_->adjustSize();
    if (const QScreen* screen = QApplication::primaryScreen()) {
      QRect frame = widget_->frameGeometry();
      frame.moveCenter(screen->geometry().center());
      widget_->move(frame.topLeft());
    }
    // The native window exists from here on: register it before it is mapped.
    workspace_.setOwnWindowLayer(static_cast<std::uint64_t>(widget_->winId()),
                                 QtQuestionPanels::kPanelLayer);
    shownAt_ = monotonic_.now();
    // In front, but the keyboard stays where the owner is typing.
    raiseOnceMapped(*widget_);
    widget_->show();
    widget_->raise();
  }

  void hide() override {
    onAnswer_ = nullptr;
    if (widget_) widget_->hide();
  }

  std::optional<base::Rect> frame() const override {
    if (!widget_ || !widget_->isVisible()) return std::nullopt;
    const QRect frame = widget_->frameGeometry();
    return base::Rect{static_cast<double>(frame.x()), static_cast<double>(frame.y()),
                      static_cast<double>(frame.width()), static_cast<double>(frame.height())};
  }

 private:
  void build(const platform::QuestionPanels::Texts& texts) {
    PanelWidget& w = *widget_;
    w.setWindowTitle(QStringLiteral("Kelvo"));
    w.setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                     Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    // Mapped with a user time of 0: the window manager does not give it the focus.
    w.setAttribute(Qt::WA_ShowWithoutActivating);
    w.setFixedWidth(kWidth);
    w.setMinimumHeight(kMinHeight);
    w.onClose = [this] { report(Answer::close); };

    auto* content = new QVBoxLayout(&w);
    content->setContentsMargins(24, 24, 24, 24);
    content->setSpacing(12);
    content->setSizeConstraint(QLayout::SetMinAndMaxSize);

    auto* title = new QLabel(qt(texts.title), &w);
    title->setObjectName(QStringLiteral("title"));
    title->setFont(KelvoStyle::bodyMedium());
    title->setWordWrap(true);
    content->addWidget(title);

    // The whole detail, selectable; long commands, paths and addresses wrap anywhere and scroll.
    auto* detail = new QPlainTextEdit(qt(texts.detail), &w);
    detail->setObjectName(QStringLiteral("detail"));
    detail->setReadOnly(true);
    detail->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    detail->setFocusPolicy(Qt::ClickFocus);
    detail->setFrameShape(QFrame::NoFrame);
    detail->setFont(KelvoStyle::small());
    detail->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    detail->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette palette = detail->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, palette.color(QPalette::Disabled, QPalette::WindowText));
    detail->setPalette(palette);
    const int lineHeight = QFontMetrics(detail->font()).lineSpacing();
    const int lines =
        std::min(static_cast<int>(texts.detail.size() / 60) + 1 +
                     static_cast<int>(std::count(texts.detail.begin(), texts.detail.end(), '\n')),
                 kDetailMaxLines);
    detail->setFixedHeight(lines * lineHeight + 8);
    content->addWidget(detail);

    remember_ = new QCheckBox(qt(L("confirm.rememberSession")), &w);
    remember_->setObjectName(QStringLiteral("remember"));
    remember_->setFont(KelvoStyle::small());
    remember_->setFocusPolicy(Qt::NoFocus);
    showsRemember_ = texts.showsRemember;
    remember_->setVisible(texts.showsRemember);
    if (texts.showsRemember) content->addWidget(remember_);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* deny = new QPushButton(qt(texts.denyTitle), &w);
    deny->setObjectName(QStringLiteral("deny"));
    deny->setFocusPolicy(Qt::NoFocus);
    KelvoStyle::styleSecondary(*deny);
    auto* allow = new QPushButton(qt(texts.allowTitle), &w);
    allow->setObjectName(QStringLiteral("allow"));
    allow->setFocusPolicy(Qt::NoFocus);
    KelvoStyle::stylePrimary(*allow);
    allow->setDefault(true);
    row->addWidget(deny);
    row->addWidget(allow);
    row->addStretch(1);
    content->addLayout(row);

    QObject::connect(allow, &QPushButton::clicked, [this] { reportUnlessHeld(Answer::allow); });
    QObject::connect(deny, &QPushButton::clicked, [this] { reportUnlessHeld(Answer::deny); });
    // Window-wide keys, whichever child has the focus; they answer only once the owner's hand
    // has put the focus on the panel.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
      auto* shortcut = new QShortcut(QKeySequence(key), &w);
      QObject::connect(shortcut, &QShortcut::activated, [this] { reportKey(Answer::allow); });
    }
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), &w);
    QObject::connect(escape, &QShortcut::activated, [this] { reportKey(Answer::deny); });
  }

  void reportKey(Answer answer) {
    if (gate_ != nullptr && gate_->mayAnswer()) report(answer);
  }

  // A click this soon after showing was most likely meant for another window.
  void reportUnlessHeld(Answer answer) {
    if (monotonic_.now() - shownAt_ < QtQuestionPanels::kAnswerHold) return;
    report(answer);
  }

  void report(Answer answer) {
    if (!onAnswer_) return;
    // A copy: the answer usually hides the panel, which drops the callback.
    OnAnswer onAnswer = onAnswer_;
    onAnswer(answer, showsRemember_ && remember_->isChecked());
  }

  platform::Workspace& workspace_;
  platform::Clock& monotonic_;
  QPointer<PanelWidget> widget_;
  OwnerFocusGate* gate_ = nullptr;  // a child of the widget
  platform::Duration shownAt_{};
  QCheckBox* remember_ = nullptr;
  bool showsRemember_ = false;
  OnAnswer onAnswer_;
};

}  // namespace

std::unique_ptr<platform::QuestionPanel> QtQuestionPanels::make(const Texts& texts) {
  return std::make_unique<QtQuestionPanel>(texts, workspace_, monotonic_, agentInput_);
}

}  // namespace kelvo
