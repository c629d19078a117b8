#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <string>

namespace patapata {

// A native path's bytes as Qt names the file: decoded as QFile decodes names,
// so that Qt hands the system the same bytes back.
inline QString QtPath(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

} // namespace patapata
