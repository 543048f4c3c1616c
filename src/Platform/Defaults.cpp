/*
 * Keeps settings in QSettings and writes each change through at once. The typed readers go through
 * the virtual value(), so they work on any store, and standard() hands every caller the same
 * instance.
 */
#include "Defaults.h"

bool Defaults::boolValue(const QString &key) const
{
    const QVariant stored = value(key);
    if (!stored.isValid())
        return false;
    if (stored.typeId() == QMetaType::Bool)
        return stored.toBool();
    // QSettings hands INI values back as text.
    const QString text = stored.toString();
    // Only these exact spellings count; "True" or "yes" reads as false.
    return text == QStringLiteral("true") || text == QStringLiteral("1");
}

std::optional<QByteArray> Defaults::dataValue(const QString &key) const
{
    const QVariant stored = value(key);
    if (!stored.isValid())
        return std::nullopt;
    // A key that holds an empty value gives empty bytes, not none.
    return stored.toByteArray();
}

std::shared_ptr<Defaults> Defaults::standard()
{
    static std::shared_ptr<Defaults> shared = std::make_shared<SettingsDefaults>();
    return shared;
}

SettingsDefaults::SettingsDefaults()
    : m_settings(std::make_unique<QSettings>(QStringLiteral("Wendraloft"), QStringLiteral("WendraloftMenu")))
{
}

SettingsDefaults::SettingsDefaults(const QString &path)
    : m_settings(std::make_unique<QSettings>(path, QSettings::IniFormat))
{
}

QVariant SettingsDefaults::value(const QString &key) const { return m_settings->value(key); }

void SettingsDefaults::setValue(const QString &key, const QVariant &value)
{
    m_settings->setValue(key, value);
    // Written out now instead of at a later pass of the event loop.
    m_settings->sync();
}

void SettingsDefaults::remove(const QString &key)
{
    m_settings->remove(key);
    m_settings->sync();
}
