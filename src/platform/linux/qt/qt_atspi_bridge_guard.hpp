#pragma once

namespace kelvo::platform {

// Keeps screen readers from crashing this program through Qt's AT-SPI bridge, the part of Qt
// that makes its windows readable on the accessibility bus.
//
// Qt 6.4's handler of calls to the windows' elements treats every
// org.freedesktop.DBus.Properties call as Get or Set and reads its second argument, which
// GetAll (one argument) does not have: it reads past the message's arguments, and the program
// crashes depending on what lies there. Readers built on GDBusProxy ask GetAll of every element
// they meet. Once the bridge has registered that handler on its bus connection, this puts a
// front before it that answers such a call as the handler answers any call it does not know
// (with an error reply: Get remains the way to read a property), and hands every other call to
// Qt's handler unchanged, so the windows stay as readable as before.
//
// Call on the main thread once the QGuiApplication (or QApplication) exists, before its event
// loop runs; the front stays in place through later switchings off and on.
void guardQtAtspiBridge();

}  // namespace kelvo::platform
