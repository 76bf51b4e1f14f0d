/*
 * Reads a calendar's stored colour text, six hexadecimal digits with any "#" around them, into an
 * opaque colour, or nothing.
 */
#include "alert/AlertPalette.h"

namespace quorvane {

std::optional<QColor> colorFromHex(const std::optional<QString>& hex)
{
    if (!hex)
        return std::nullopt;
    QStringView digits(*hex);
    // Any number of "#" come off both ends: "##1a2b3c#" reads as "1a2b3c".
    while (digits.startsWith(u'#'))
        digits = digits.mid(1);
    while (digits.endsWith(u'#'))
        digits.chop(1);
    // The three-digit short form and every other length give nothing.
    if (digits.size() != 6)
        return std::nullopt;
    unsigned value = 0;
    for (const QChar character : digits) {
        const char16_t c = character.unicode();
        unsigned digit = 0;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return std::nullopt;
        // The digits build a 24-bit value with red highest: "1a2b3c" gives 0x1a2b3c, so red is
        // 26/255.
        value = value * 16 + digit;
    }
    return QColor::fromRgbF(static_cast<float>((value >> 16) & 0xff) / 255.0f,
                            static_cast<float>((value >> 8) & 0xff) / 255.0f,
                            static_cast<float>(value & 0xff) / 255.0f);
}

} // namespace quorvane
