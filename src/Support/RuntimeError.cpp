/*
 * Turns an error value into the text for its kind, falling back to the bare number when the system
 * has no message for a code.
 */
#include "RuntimeError.h"

#include <cstring>
#include <system_error>

QString RuntimeError::description() const
{
    switch (m_kind) {
    case Kind::posix: {
        const std::string message = std::generic_category().message(m_code);
        return message.empty() ? QStringLiteral("Error %1").arg(m_code) : QString::fromStdString(message);
    }
    case Kind::script:
        return m_text;
    case Kind::unsafeDryRun:
        return QStringLiteral("Dry-run requires separate test paths outside ~/.wendraloft.");
    }
    return {};
}
