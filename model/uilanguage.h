#pragma once

#include <QLocale>
#include <QString>

// The interface language of a user who set none: "ch" for a Chinese locale,
// "en" for any other, so that the interface follows the desktop's.
QString uiLanguageOfLocale(const QLocale &locale);
