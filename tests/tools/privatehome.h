#pragma once

#include <QByteArray>
#include <QTemporaryDir>

// Points HOME and XDG_CONFIG_HOME at a temporary folder while it lives, so
// that a test may remove and make the desktop folder; the former values come
// back at its end.
class PrivateHome
{
public:
    PrivateHome()
        : m_home(qgetenv("HOME"))
        , m_config(qgetenv("XDG_CONFIG_HOME"))
    {
        if (m_dir.isValid()) {
            qputenv("HOME", m_dir.path().toUtf8());
            qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8() + "/.config");
        }
    }
    ~PrivateHome()
    {
        qputenv("HOME", m_home);
        qputenv("XDG_CONFIG_HOME", m_config);
    }
    PrivateHome(const PrivateHome &) = delete;
    PrivateHome &operator=(const PrivateHome &) = delete;

    bool isValid() const { return m_dir.isValid(); }

private:
    QByteArray m_home;
    QByteArray m_config;
    QTemporaryDir m_dir;
};
