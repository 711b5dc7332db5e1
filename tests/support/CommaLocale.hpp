// Sets a numeric locale with a decimal comma for one scope, as hosts do for
// their own number formatting: the one the environment names (LC_NUMERIC or
// LC_ALL, as a host that calls setlocale with "" gets), else the first such
// locale available. The old locale comes back at the end of the scope.
#pragma once

#include <clocale>
#include <string>

class CommaLocale {
public:
    CommaLocale()
    {
        saved_ = std::setlocale(LC_NUMERIC, nullptr);
        for (const char* name : { "", "de_DE.UTF-8", "de_DE.utf8", "de_DE", "German_Germany.1252", "German" }) {
            if (std::setlocale(LC_NUMERIC, name) != nullptr && std::localeconv()->decimal_point[0] == ',') {
                active_ = true;
                return;
            }
        }
        std::setlocale(LC_NUMERIC, saved_.c_str());
    }
    ~CommaLocale() { std::setlocale(LC_NUMERIC, saved_.c_str()); }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;
    bool active() const { return active_; }

private:
    std::string saved_;
    bool active_ = false;
};
