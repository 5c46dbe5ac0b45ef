#include "cli/CommandLine.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <string_view>

#include "base/Translate.h"

namespace cli {

CommandLine::CommandLine() : CommandLine(commandList()) {}

CommandLine::CommandLine(std::span<const Entry> commands)
    : m_list(commands), m_app(std::make_unique<CLI::App>("dravine-cli")) {
    // --help and --version are answered before any parsing, with our own texts.
    m_app->set_help_flag();
    // Unknown arguments are collected and named by us, in the messages' language; CLI11's errors
    // are English only.
    m_app->allow_extras();
    // One command per run: a later command name is a surplus argument, not a second command.
    m_app->require_subcommand(1);
}

CommandLine::~CommandLine() = default;

// Whether an argument may be one of these option names ("-o,--output"). CLI11 matches a long
// name up to an '=' and a short one at the start of a group of short names; an option that no
// argument can name would only be set up to be left unused. Anything else (a positional
// argument) always counts.
bool CommandLine::named(const std::string& names) const {
    std::string_view rest(names);
    for (;;) {
        const std::size_t comma = rest.find(',');
        const std::string_view name = rest.substr(0, comma);
        if (name.size() > 2 && name.starts_with("--")) {
            for (const std::string& arg : m_args)
                if (arg.starts_with(name)) return true;
        } else if (name.size() == 2 && name[0] == '-' && name[1] != '-') {
            for (const std::string& arg : m_args)
                if (arg.size() >= 2 && arg[0] == '-' && arg[1] != '-' && arg.find(name[1]) != std::string::npos)
                    return true;
        } else {
            return true;
        }
        if (comma == std::string_view::npos) return false;
        rest.remove_prefix(comma + 1);
    }
}

CLI::App& CommandLine::addCommand(const std::string& name, const std::string& description, std::function<int()> run) {
    CLI::App* app = m_app->add_subcommand(name, description);
    app->allow_extras();
    m_commands.push_back({app, std::move(run), {}});
    return *app;
}

CommandLine::Command& CommandLine::commandOf(const CLI::App& app) {
    const auto it = std::find_if(m_commands.begin(), m_commands.end(), [&](const Command& c) { return c.app == &app; });
    if (it == m_commands.end()) throw std::logic_error("option added to a command that was not added");
    return *it;
}

void CommandLine::declare(const CLI::App& command, const std::string& names, Declared::Kind kind) {
    (void)commandOf(command);   // a command of this line, or a fault of the command list
    m_declared.push_back({names, kind});
}

std::vector<CommandLine::Declared> CommandLine::declared(const std::string& command) {
    const std::span<const Entry> list = commandList();
    const auto entry = std::find_if(list.begin(), list.end(), [&](const Entry& e) { return command == e.name; });
    if (entry == list.end()) return {};
    CommandLine line(std::span<const Entry>(&*entry, 1));
    line.m_describing = true;
    entry->add(line);
    return std::move(line.m_declared);
}

void CommandLine::addOption(CLI::App& command, const std::string& names, std::string missing, Accept accept) {
    declare(command, names, Declared::Kind::Value);
    if (m_describing || !named(names)) return;
    CLI::Option* option = command.add_option(names);
    // Every occurrence is kept: each is checked, and the last one given wins.
    option->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    m_rules.emplace(option, OptionRule{std::move(missing), std::move(accept)});
}

void CommandLine::addFlag(CLI::App& command, const std::string& names, bool& into) {
    declare(command, names, Declared::Kind::Flag);
    if (m_describing || !named(names)) return;
    CLI::Option* option = command.add_flag(names);
    m_rules.emplace(option, OptionRule{{}, [&into](const std::string&) {
                                           into = true;
                                           return std::string();
                                       }});
}

void CommandLine::addPositional(CLI::App& command, const std::string& name, Accept accept) {
    declare(command, name, Declared::Kind::Positional);
    if (m_describing) return;
    CLI::Option* option = command.add_option(name);
    m_rules.emplace(option, OptionRule{{}, std::move(accept)});
}

void CommandLine::addPositionals(CLI::App& command, const std::string& name, Accept accept) {
    declare(command, name, Declared::Kind::Positionals);
    if (m_describing) return;
    CLI::Option* option = command.add_option(name);
    option->expected(0, CLI::detail::expected_max_vector_size)->allow_extra_args();
    m_rules.emplace(option, OptionRule{{}, std::move(accept)});
}

void CommandLine::addCheck(CLI::App& command, std::function<std::string()> check) {
    commandOf(command).checks.push_back(std::move(check));
}

// The values in the order they were given, each to its option's rule.
std::string CommandLine::acceptValues(const Command& command) const {
    std::map<const CLI::Option*, std::size_t> seen;
    for (const CLI::Option* option : command.app->parse_order()) {
        const auto rule = m_rules.find(option);
        if (rule == m_rules.end()) continue;
        const std::size_t k = seen[option]++;
        const auto& results = option->results();
        const std::string value = k < results.size() ? results[k] : std::string();
        if (std::string error = rule->second.accept(value); !error.empty()) return error;
    }
    return {};
}

std::string CommandLine::parse(const std::vector<std::string>& args) {
    // The options set up depend on the arguments: a second parse could miss some.
    if (!m_commands.empty()) throw std::logic_error("CommandLine::parse called twice");
    m_chosen = nullptr;
    m_args = args;
    if (args.empty()) return base::tr("aucune commande");
    const auto entry = std::find_if(m_list.begin(), m_list.end(), [&](const Entry& e) { return args[0] == e.name; });
    if (entry == m_list.end()) return base::format(base::tr("commande inconnue : %1"), {args[0]});
    entry->add(*this);
    const auto named = std::find_if(m_commands.begin(), m_commands.end(),
                                    [&](const Command& c) { return c.app->get_name() == args[0]; });
    if (named == m_commands.end()) throw std::logic_error("command " + args[0] + " registered under another name");

    std::vector<std::string> reversed(args.rbegin(), args.rend());   // CLI11 takes them last first
    std::string missingValue;
    try {
        m_app->parse(reversed);
    } catch (const CLI::ArgumentMismatch&) {
        // An option's value is taken whatever it looks like, so only the last argument can lack one.
        const std::string name = args.back().substr(0, args.back().find('='));   // --map= too
        const CLI::Option* option = named->app->get_option_no_throw(name);
        const auto rule = option != nullptr ? m_rules.find(option) : m_rules.end();
        missingValue = rule != m_rules.end() ? rule->second.missing
                                              : base::format(base::tr("option incorrecte : %1"), {args.back()});
    } catch (const CLI::ParseError&) {
        return base::tr("arguments incorrects");
    }
    if (std::string error = acceptValues(*named); !error.empty()) return error;
    if (!missingValue.empty()) return missingValue;
    for (const std::string& extra : named->app->remaining()) {
        if (!extra.empty() && extra[0] == '-' && extra != "-")
            return base::format(base::tr("option inconnue : %1"), {extra});
        return base::format(base::tr("argument en trop : %1"), {extra});
    }
    for (const auto& check : named->checks)
        if (std::string error = check(); !error.empty()) return error;
    m_chosen = &*named;
    return {};
}

int CommandLine::run() {
    if (m_chosen == nullptr) throw std::logic_error("CommandLine::run without a parsed command");
    return m_chosen->run();
}

}  // namespace cli
