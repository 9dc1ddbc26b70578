#pragma once

// Re-indenting a value's text for the cell viewer: XML and JSON, four blanks per
// level. No windows; both run off the window thread and stop when AStop is raised
// (platform::TStopped).

#include <QByteArray>
#include <QString>
#include <atomic>

// Each element on its own line; an element whose only content is text keeps it on its
// line, comments, processing instructions and CDATA sections are kept, text of blanks
// only between elements goes. A declaration is kept as it was written, once. Throws
// platform::TError for text that is not well-formed XML, and for a document type
// declaration: its entities are never expanded or fetched.
QString FormatXML(const QString &AText, const std::atomic<bool> *AStop = nullptr);

// Well-formed JSON (RFC 8259) in UTF-8, one member or element per line. Keys keep
// their order and strings and numbers their exact text ("1.10" stays "1.10", every
// digit of a large integer stays). Throws platform::TError, naming the line and
// position, for text that is not JSON.
QByteArray FormatJSON(QByteArrayView AText, const std::atomic<bool> *AStop = nullptr);
