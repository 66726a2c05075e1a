// What both window suites (offscreen and X11) use to reach the window's parts.
#pragma once

#include <QString>
#include <QWidget>
#include <filesystem>

#include "application.h"

namespace trelvar::testing {

inline QString Native(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

inline TApplication* App() {
    return static_cast<TApplication*>(qApp);
}

// The named part of the window; a missing one ends the run, as every later check would fail.
template <class T>
T* Part(QWidget& window, const char* name) {
    T* widget = window.findChild<T*>(QString::fromLatin1(name));
    if (widget == nullptr)
        qFatal("no child %s", name);
    return widget;
}

}  // namespace trelvar::testing
