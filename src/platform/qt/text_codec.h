#pragma once
// The core's texts are Windows-1252 bytes; Qt's are Unicode. Every text crosses here.
#include <QString>
#include <string>

namespace tessarin::qt {

QString FromAnsi(const std::string& bytes);
// Characters that Windows-1252 cannot hold become "?".
std::string ToAnsi(const QString& text);
// Whether Windows-1252 holds the character.
bool FitsAnsi(QChar c);

}  // namespace tessarin::qt
