#include "app/tree_report.hpp"

#include <gtest/gtest.h>

#include "platform/localization.hpp"

namespace kelvo {
namespace {

UiElementInfo element(std::size_t index, std::string role) {
  UiElementInfo e;
  e.id = elementIdAt(index);
  e.role = std::move(role);
  return e;
}

TEST(TreeReport, SmallSnapshotHasItsExactText) {
  UiTreeSnapshot snapshot;
  snapshot.app = UiTreeSnapshot::App{"org.gnome.TextEditor", "Text Editor"};
  auto button = element(0, "AXButton");
  button.title = "Save";
  button.actions = {"AXPress", "AXShowMenu"};
  auto field = element(1, "AXTextField");
  field.identifier = "name-field";
  snapshot.elements = {button, field};

  EXPECT_EQ(treeReport(snapshot, true, 42),
            "Application: org.gnome.TextEditor\n"
            "Accessibility: native\n"
            "Mode: interactive elements only\n"
            "Elements: 2\n"
            "Time: 42 ms\n"
            "\n" +
                compactLine(button) + "\n" + compactLine(field) +
                "\n"
                "\n"
                "Why the first elements are kept:\n"
                "[e0] AXButton: title actions=AXPress,AXShowMenu\n"
                "[e1] AXTextField: id=\"name-field\"");
}

TEST(TreeReport, NoApplicationNoElements) {
  UiTreeSnapshot snapshot;
  EXPECT_EQ(treeReport(snapshot, false, 0),
            L("diag.tree.report.app", L("common.unknown")) + "\n" +
                L("diag.tree.report.chromium", L("diag.tree.report.native")) + "\n" +
                L("diag.tree.report.mode", L("diag.tree.report.full")) +
                "\nElements: 0\nTime: 0 ms\n\n\n\n" + L("diag.tree.report.why") + "\n");
}

TEST(TreeReport, ListsTwelveCompactAndSixReasonLinesAndSaysWhenCapped) {
  UiTreeSnapshot snapshot;
  snapshot.app = UiTreeSnapshot::App{"com.google.Chrome", "Chrome"};
  for (std::size_t i = 0; i < 2000; ++i) snapshot.elements.push_back(element(i, "AXGroup"));
  snapshot.truncated = true;
  const std::string report = treeReport(snapshot, false, 7);
  EXPECT_NE(report.find(L("diag.tree.report.chromium", L("diag.tree.report.expanded"))),
            std::string::npos);
  EXPECT_NE(report.find("Elements: 2000" + L("diag.tree.report.truncated") + "\n"),
            std::string::npos);
  EXPECT_NE(report.find("[e11] group"), std::string::npos);
  EXPECT_EQ(report.find("[e12] group"), std::string::npos);
  EXPECT_NE(report.find("[e5] AXGroup: "), std::string::npos);
  EXPECT_EQ(report.find("[e6] AXGroup: "), std::string::npos);
}

TEST(TreeReasonLine, ReasonsInOrderWithThirtyCharacterQuotes) {
  auto e = element(3, "AXStaticText");
  e.description = std::string(45, 'd');
  EXPECT_EQ(treeReasonLine(e), "[e3] AXStaticText: desc=\"" + std::string(30, 'd') + "\"");

  e.description = "é🇫🇷" + std::string(40, 'x');  // characters, not bytes
  EXPECT_EQ(treeReasonLine(e), "[e3] AXStaticText: desc=\"é🇫🇷" + std::string(28, 'x') + "\"");

  auto bare = element(4, "AXUnknown");
  bare.title = "";  // an empty title is no reason
  EXPECT_EQ(treeReasonLine(bare), "[e4] AXUnknown: " + L("diag.tree.shouldBeFiltered"));

  auto all = element(5, "AXButton");
  all.title = "OK";
  all.description = "confirm";
  all.identifier = "ok";
  all.actions = {"AXPress"};
  EXPECT_EQ(treeReasonLine(all), "[e5] AXButton: title desc=\"confirm\" id=\"ok\" actions=AXPress");
}

}  // namespace
}  // namespace kelvo
