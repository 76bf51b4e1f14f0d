#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace quorvane {

using QueryItems = QList<std::pair<QString, QString>>;

// The text with every character outside "A-Z a-z 0-9 - . _ ~" written as "%" and two upper-case
// hexadecimal digits per UTF-8 byte, so that a slash, "#", "+", "%" or "@" inside an identifier
// stays inside one path segment. Nothing for text with an unpaired surrogate (it has no UTF-8
// form).
std::optional<QString> percentEncodedPathComponent(const QString& text);

// The items as a query string, "name=value" joined by "&", in their order. Names and values keep
// the characters a query allows without ambiguity (the unreserved ones and "!$'()*,;:@/?");
// everything else is escaped, "&", "=", "+" and "#" included, so that no server reads a "+" in
// an opaque token as a space. Nothing when a name or value has no UTF-8 form.
std::optional<QString> percentEncodedQuery(const QueryItems& items);

} // namespace quorvane
