// User defaults: a small key-value store that survives restarts. The application uses QSettings
// ("Wendraloft"/"WendraloftMenu"); tests point it at a temporary file.
#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

class Defaults {
public:
    virtual ~Defaults() = default;
    virtual QVariant value(const QString &key) const = 0;
    virtual void setValue(const QString &key, const QVariant &value) = 0;
    virtual void remove(const QString &key) = 0;

    // A missing key, or one that holds no boolean, reads as false.
    bool boolValue(const QString &key) const;
    // Raw bytes stored under a key (JSON documents), none when the key is missing.
    std::optional<QByteArray> dataValue(const QString &key) const;

    // The process-wide user defaults.
    static std::shared_ptr<Defaults> standard();
};

class SettingsDefaults final : public Defaults {
public:
    // The user's settings file.
    SettingsDefaults();
    // A settings file at `path` (INI format), for tests and tools.
    explicit SettingsDefaults(const QString &path);

    QVariant value(const QString &key) const override;
    void setValue(const QString &key, const QVariant &value) override;
    void remove(const QString &key) override;

private:
    std::unique_ptr<QSettings> m_settings;
};
