/*
 * Shows the wait cursor from construction to destruction through Qt's stack of application-wide
 * override cursors.
 */
#include "wait_cursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace platform
{

TWaitCursor::TWaitCursor()
{
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

TWaitCursor::~TWaitCursor()
{
    QGuiApplication::restoreOverrideCursor();
}

} // namespace platform
