#pragma once

#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

// Helpers of the widget tests: texts written as UTF-8 literals, and controls
// found by their object names.
namespace patapata::test {

inline QString qs(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// The control of that object name inside in; a failure, and null, when none.
template <typename T> T* control(const QWidget* in, const char* name)
{
    T* widget = in->findChild<T*>(QLatin1String(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

} // namespace patapata::test
