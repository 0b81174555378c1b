#include "platform/qt/text_codec.h"

#include <string_view>

#include "base/windows_1252.h"

namespace tessarin::qt {

QString FromAnsi(const std::string& bytes) {
    return QString::fromStdU16String(Windows1252ToUtf16(bytes));
}

bool FitsAnsi(QChar c) {
    return Windows1252Byte(c.unicode()) >= 0;
}

std::string ToAnsi(const QString& text) {
    return Utf16ToWindows1252(std::u16string_view(QStringView(text).utf16(), static_cast<std::size_t>(text.size())));
}

}  // namespace tessarin::qt
