#pragma once

// The one help format and the one way of reading option errors that both
// programs share.

#include <CLI/CLI.hpp>

#include <string>

namespace korvalith::tools {

// Help in columns of the same width in both programs; flags refuse a value
// ("--verbose=yes"), "--" ends the options.
inline void ApplyCommandLineStyle(CLI::App& app) {
    app.get_formatter()->column_width(26);
    app.option_defaults()->disable_flag_override();
    app.set_help_flag("-h,--help", "this text");
    // On Windows CLI11 would take "/dev/ttyS0" or "/x" for an option.
    app.allow_windows_style_options(false);
}

// A parse error in plain words. CLI11 names the option before a colon; the
// rest of its wording is reworded where a person would not follow it.
inline std::string DescribeParseError(const CLI::ParseError& error) {
    const std::string text = error.what();
    const std::size_t colon = text.find(':');
    const std::string name = colon == std::string::npos ? "" : text.substr(0, colon);
    if (text.find("disallowed flag override") != std::string::npos) {
        const std::string option = text.substr(0, text.find(' '));
        return (option.starts_with("-") ? option : "--" + option) + " takes no value";
    }
    if (!name.empty() && text.find(" required ") != std::string::npos &&
        text.find(" missing") != std::string::npos) {
        return name + " needs a value";
    }
    if (!name.empty() && text.find("At Most") != std::string::npos) {
        return name + " is given more than once";
    }
    return text;
}

}  // namespace korvalith::tools
