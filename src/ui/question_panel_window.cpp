#include "ui/question_panel_window.hpp"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSizePolicy>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextOption>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/localization.hpp"
#include "ui/answer_hold.hpp"
#include "ui/kelvo_style.hpp"
#include "ui/owner_focus_gate.hpp"
#include "ui/screen_placement.hpp"
#include "ui/view_kit.hpp"
#include "ui/window_stacking.hpp"

namespace kelvo {
namespace {

using platform::QuestionPanel;

constexpr int kWidth = 420;
constexpr int kMargin = 24;
constexpr int kMinHeight = 180;
constexpr int kSubjectMaxLines = 12;
constexpr int kCodePadding = 8;

QString qt(const std::string& text) {
  return QString::fromStdString(text);
}

// What a question is about, whole and selectable, in the colour of text; a command in the
// fixed-width font on a code block. The box is as tall as its text, up to kSubjectMaxLines
// lines; a longer text scrolls in it, and its scroll bar shows that there is more.
QTextEdit* subjectBox(const std::string& text, bool command, QWidget& parent) {
  auto* box = new QTextEdit(&parent);
  box->setObjectName(QStringLiteral("detail"));
  box->setReadOnly(true);
  box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  box->setFocusPolicy(Qt::ClickFocus);
  box->setFrameShape(QFrame::NoFrame);
  box->setFont(command ? ViewKit::monospaced(KelvoStyle::small()) : KelvoStyle::small());
  box->setLineWrapMode(QTextEdit::WidgetWidth);
  box->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  using KelvoStyle::Ground, KelvoStyle::Ink;
  const QColor ink = command ? KelvoStyle::textColor(KelvoStyle::on(Ink::label, Ground::wash))
                             : KelvoStyle::textColor(KelvoStyle::on(Ink::label, Ground::window));
  const QColor fill = command ? KelvoStyle::groundColor(Ground::wash) : QColor(Qt::transparent);
  box->setStyleSheet(QStringLiteral("QTextEdit#detail { color: %1; background: %2; border: none; "
                                    "border-radius: %3px; }")
                         .arg(ink.name(QColor::HexArgb), fill.name(QColor::HexArgb))
                         .arg(KelvoStyle::radiusSmall));
  box->setPlainText(qt(text));
  box->document()->setDocumentMargin(command ? kCodePadding : 0);
  // The text laid out as the box will lay it out, at the width the panel gives it.
  const std::unique_ptr<QTextDocument> document(box->document()->clone());
  document->setTextWidth(kWidth - 2 * kMargin - 2 * box->frameWidth());
  const int margins = 2 * static_cast<int>(document->documentMargin()) + 2 * box->frameWidth();
  const int whole = static_cast<int>(std::ceil(document->size().height())) + 2 * box->frameWidth();
  const int bound = kSubjectMaxLines * QFontMetrics(box->font()).lineSpacing() + margins;
  box->setFixedHeight(std::min(whole, bound));
  box->setVerticalScrollBarPolicy(whole > bound ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  return box;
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
                  platform::Clock& monotonic)
      : workspace_(workspace), monotonic_(monotonic), widget_(new PanelWidget) {
    hold_ = new AnswerHold(*widget_, workspace_, monotonic_, [this](AnswerHold::Refusal refusal) {
      keysHint_->setText(QString::fromStdString(AnswerHold::words(refusal, true)));
      keysHint_->show();
    });
    build(texts);
    gate_ = new OwnerFocusGate(*widget_, *hold_, OwnerFocusGate::Keys::all, [this](bool held) {
      keysHint_->setText(QString::fromStdString(L("confirm.keysHeld")));
      keysHint_->setVisible(held);
    });
  }
  ~QtQuestionPanel() override {
    onAnswer_ = nullptr;
    delete widget_.data();
  }

  void show(OnAnswer onAnswer) override {
    if (!widget_) return;
    onAnswer_ = std::move(onAnswer);
    widget_->adjustSize();
    centreOnScreen(*widget_);
    // The native window exists from here on: register it before it is mapped.
    workspace_.setOwnWindowLayer(static_cast<std::uint64_t>(widget_->winId()),
                                 QtQuestionPanels::kPanelLayer);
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
    w.onClose = [this] { report(Answer::close); };
    keepOnScreen(w);

    // The panel takes the size of its body: a fixed width, and the height its texts need there.
    auto* frame = new QVBoxLayout(&w);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSizeConstraint(QLayout::SetFixedSize);
    auto* body = new QWidget(&w);
    body->setFixedWidth(kWidth);
    body->setMinimumHeight(kMinHeight);
    frame->addWidget(body);
    auto* content = new QVBoxLayout(body);
    content->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    content->setSpacing(12);

    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    auto* title = new QLabel(qt(texts.title), &w);
    title->setObjectName(QStringLiteral("title"));
    title->setFont(KelvoStyle::bodyMedium());
    title->setTextFormat(Qt::PlainText);  // it may hold a platform's name: never markup
    title->setWordWrap(true);
    header->addWidget(title);
    // Who asks, when a platform does, is secondary: what it asks about has the colour of text.
    std::string subject = texts.detail;
    const std::string opening = texts.asker + "\n\n";
    if (!texts.asker.empty() && subject.starts_with(opening)) {
      subject.erase(0, opening.size());
      header->addWidget(ViewKit::text(texts.asker, KelvoStyle::small(), /*secondary=*/true, "asker",
                                      /*wrap=*/true));
    }
    content->addLayout(header);
    content->addWidget(subjectBox(subject, texts.asksAboutCommand, w));

    remember_ = new QCheckBox(qt(L("confirm.rememberSession")), &w);
    remember_->setObjectName(QStringLiteral("remember"));
    remember_->setFont(KelvoStyle::small());
    remember_->setFocusPolicy(Qt::NoFocus);
    // Ticking grants, whatever ticked it (a click, a screen reader's toggle) and only under the
    // hold; refused, it is unticked again at once. Unticking takes back at once. The answer reads
    // the box: what it shows is what is remembered.
    hold_->guard(*remember_, [this] { return !remember_->isChecked(); });
    QObject::connect(remember_, &QCheckBox::toggled, [this](bool on) {
      if (on && !hold_->admits(*remember_)) {
        const QSignalBlocker quiet(remember_);
        remember_->setChecked(false);
      }
    });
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
    allow_ = allow;
    row->addWidget(deny);
    row->addWidget(allow);
    row->addStretch(1);
    content->addLayout(row);
    // Said once a key is dropped: how to answer without the keyboard, and how to get it.
    keysHint_ = ViewKit::text(L("confirm.keysHeld"), KelvoStyle::small(), /*secondary=*/true,
                              "keysHint", /*wrap=*/true);
    // Its room is kept while hidden, for each of its texts: the panel does not grow under the
    // owner's pointer when it shows, which would start the panel's answer hold again.
    std::vector<std::string> said = AnswerHold::allWords(true);
    said.push_back(L("confirm.keysHeld"));
    ViewKit::keepRoomFor(*keysHint_, kWidth - 2 * kMargin, said);
    keysHint_->hide();
    content->addWidget(keysHint_);
    content->addStretch(1);

    hold_->guard(*allow);
    QObject::connect(allow, &QPushButton::clicked, [this] {
      if (hold_->admits(*allow_)) report(Answer::allow);
    });
    // Declining never needs the hold.
    QObject::connect(deny, &QPushButton::clicked, [this] { report(Answer::deny); });
    // Window-wide keys, whichever child has the focus; they answer only once the owner has
    // clicked in the panel.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
      auto* shortcut = new QShortcut(QKeySequence(key), &w);
      QObject::connect(shortcut, &QShortcut::activated, [this] { allowByKey(); });
    }
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), &w);
    // Escape declines at once, whoever has the focus, as Deny and the close button do.
    QObject::connect(escape, &QShortcut::activated, [this] { report(Answer::deny); });
  }

  void allowByKey() {
    if (gate_ == nullptr || !gate_->admitsShortcut()) return;
    if (hold_->admits(*allow_)) report(Answer::allow);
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
  AnswerHold* hold_ = nullptr;      // a child of the widget
  OwnerFocusGate* gate_ = nullptr;  // a child of the widget
  QCheckBox* remember_ = nullptr;
  QPushButton* allow_ = nullptr;
  QLabel* keysHint_ = nullptr;
  bool showsRemember_ = false;
  OnAnswer onAnswer_;
};

}  // namespace

std::unique_ptr<platform::QuestionPanel> QtQuestionPanels::make(const Texts& texts) {
  return std::make_unique<QtQuestionPanel>(texts, workspace_, monotonic_);
}

}  // namespace kelvo
