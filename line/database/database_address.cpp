#include "line/database/database_address.h"

#include <cstring>
#include <string_view>
#include <vector>

#include <libpq-fe.h>

#include "line/database/limits.h"

namespace korvalith::line {
namespace {

constexpr std::string_view kForms =
    "give postgresql://HOST/DATABASE, key=value pairs or service=NAME";

std::string Bounded(std::string text) {
    if (text.size() > kMaxDatabaseReasonBytes) text.resize(kMaxDatabaseReasonBytes);
    return text;
}

bool HoldsQuoteMark(const std::string& address) {
    // A URI's %22 is a quotation mark once libpq has decoded it.
    return address.find('"') != std::string::npos || address.find("%22") != std::string::npos;
}

// libpq quotes the part of the address it stumbled on, and that part may hold
// a password: every quoted span goes. When the address holds a quotation mark
// of its own the spans can't be told apart, and all from the first mark on goes.
std::string WithoutQuotedParts(const std::string& message, const std::string& address) {
    std::string kept;
    if (HoldsQuoteMark(address)) {
        kept = message.substr(0, message.find('"'));
        while (!kept.empty() && (kept.back() == ' ' || kept.back() == ':')) kept.pop_back();
        return kept;
    }
    bool inside = false;
    for (char c : message) {
        if (c == '"') {
            if (!inside) kept += "\"...\"";
            inside = !inside;
        } else if (!inside) {
            kept += c;
        }
    }
    return kept;
}

}  // namespace

std::string LibpqReason(const char* message) {
    std::string text = message != nullptr ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    // Several hosts tried give a line each.
    std::string oneLine;
    for (char c : text) {
        if (c == '\n') {
            oneLine += "; ";
        } else {
            oneLine += c;
        }
    }
    if (oneLine.empty()) oneLine = "libpq gave no reason";
    return Bounded(std::move(oneLine));
}

bool CheckDatabaseAddress(const std::string& address, std::string& why) {
    if (address.empty()) {
        why = "no database address: " + std::string(kForms);
        return false;
    }
    if (address.size() > kMaxDatabaseAddressBytes) {
        why = "the database address is longer than " + std::to_string(kMaxDatabaseAddressBytes) +
              " bytes";
        return false;
    }
    if (address.find('\0') != std::string::npos) {
        why = "the database address holds a NUL byte";
        return false;
    }
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(address.c_str(), &error);
    if (options == nullptr) {
        const std::string reason = WithoutQuotedParts(LibpqReason(error), address);
        if (error != nullptr) PQfreemem(error);
        why = Bounded("libpq does not take the database address (" + reason +
                      "): " + std::string(kForms));
        return false;
    }
    std::vector<std::string> secrets;
    for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
        if (option->val == nullptr || option->val[0] == '\0') continue;
        if (std::strcmp(option->keyword, "password") == 0 ||
            std::strcmp(option->keyword, "sslpassword") == 0)
            secrets.emplace_back(option->keyword);
    }
    PQconninfoFree(options);
    if (!secrets.empty()) {
        std::string names = secrets.front();
        if (secrets.size() > 1) names += " and " + secrets.back();
        why =
            Bounded("the database address holds a password (" + names +
                    "), which a station's address never carries: keep it in ~/.pgpass or the file "
                    "PGPASSFILE names, or give service=NAME and keep it in a service file "
                    "(~/.pg_service.conf or the file PGSERVICEFILE names)");
        return false;
    }
    why.clear();
    return true;
}

}  // namespace korvalith::line
