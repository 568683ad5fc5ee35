#pragma once

#include <QWidget>
#include <functional>
#include <string_view>

namespace kelvo {

// Does what the owner would do in the tray panel or the main window, through their own controls,
// for the simulated desktop's control pipe:
//   "panel open"             opens the tray panel, as a click on the tray icon does
//   "panel action"           presses the panel's status action (pause, resume, ...)
//   "panel agent REF"        presses Pause or Resume in the row of the live agent REF
//   "main action"            presses the main window's status action (pause, resume, ...)
//   "main quit"              presses Quit in the main window (shown on a desktop without a tray)
//   "main disconnect ID"     chooses Disconnect in the manage menu of connection ID
//   "main recording MODE"    chooses the recording mode "off", "local" or "share"
//   "main retention DAYS"    chooses how many days recordings are kept (shown while recording)
// False for other lines, for controls that are not on show (the panel's while it is closed) and
// for those that take no press (an agent's link while its pause or resume is under way).
// Main thread only.
bool actOnViews(std::string_view command, const std::function<void()>& openPanel, QWidget& panel,
                QWidget& main);

}  // namespace kelvo
