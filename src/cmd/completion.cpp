/*
 * Generates shell completion scripts for bash, zsh, fish and PowerShell from the live CLI11
 * command tree. BuildCompletionTree collects the root's options. For each command row with a CLI11
 * node of the same name, it collects that node's options and the row's validArgs, then adds a
 * synthetic help command. CompletionScript hands the tree to one renderer, which quotes every name
 * and description for its shell. The run step builds the tree from the context's root and rows
 * pointers, so both must be set, and writes the script to standard output or to --outfile.
 */
#include "cmd/completion.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "cmd/command.h"
#include "cmd/exit.h"
#include "cmd/root.h"
#include "common/escape.h"
#include "utils/output_target.h"

namespace kavro::cmd {

namespace {

// The shells argRule accepts; the same list is offered as the command's completion words.
const std::vector<std::string> kShells = {"bash", "zsh", "fish", "powershell"};

std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that contains the searched text
  // is never scanned again. For example, replacing "'" with "''" in "a'b" gives "a''b" in one pass
  // instead of looping.
  for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
    s.replace(pos, from.size(), to);
  return s;
}

// Single-quoted for bash, zsh and fish ('it'\''s').
std::string shQuote(std::string_view s) { return "'" + replaceAll(std::string(s), "'", "'\\''") + "'"; }
// Single-quoted for fish, where only \\ and \' are escapes.
std::string fishQuote(std::string_view s) {
  return "'" + replaceAll(replaceAll(std::string(s), "\\", "\\\\"), "'", "\\'") + "'";
}
// Single-quoted for PowerShell ('it''s').
std::string psQuote(std::string_view s) { return "'" + replaceAll(std::string(s), "'", "''") + "'"; }
// The first line of a description.
std::string firstLine(std::string_view s) { return std::string(s.substr(0, s.find('\n'))); }

// The separator goes in only once s is non-empty.
std::string join(const std::vector<std::string>& words, std::string_view sep) {
  std::string s;
  for (const auto& w : words) {
    if (!s.empty()) s += sep;
    s += w;
  }
  return s;
}

// The names keep the tree's order, which ends with the synthetic help command.
std::string commandNames(const CompletionTree& t, std::string_view sep) {
  std::vector<std::string> names;
  for (const auto& c : t.commands) names.push_back(c.name);
  return join(names, sep);
}

std::vector<CompletionOption> optionsOf(const CLI::App& app) {
  std::vector<CompletionOption> out;
  for (const CLI::Option* o : app.get_options()) {
    // Long names come first with "--", then short names with "-". The first line of the
    // description is kept, because the scripts hold one description per option.
    if (o->get_lnames().empty() && o->get_snames().empty()) continue;  // positional arguments
    CompletionOption c;
    for (const auto& l : o->get_lnames()) c.names.push_back("--" + l);
    for (const auto& s : o->get_snames()) c.names.push_back("-" + s);
    c.description = firstLine(o->get_description());
    // An option counts as taking a value when CLI11 expects at least one value for it. That
    // decides which names make the scripts complete a file name for the next word.
    c.takesValue = o->get_expected_max() > 0;
    out.push_back(std::move(c));
  }
  return out;
}

// With valuesOnly set, only value-taking options contribute; every name of each option is joined
// by single spaces.
std::string joinNames(const std::vector<CompletionOption>& opts, bool valuesOnly) {
  std::string s;
  for (const auto& o : opts) {
    if (valuesOnly && !o.takesValue) continue;
    for (const auto& n : o.names) {
      if (!s.empty()) s += ' ';
      s += n;
    }
  }
  return s;
}

std::string bashScript(const CompletionTree& t) {
  const std::string cmdNames = commandNames(t, " ");
  std::string s;
  s += "# bash completion for " + t.program + "\n";
  s += "_" + t.program + "()\n{\n";
  s += "    local cur=\"${COMP_WORDS[COMP_CWORD]}\"\n";
  s += "    local prev=\"\"\n";
  s += "    [[ ${COMP_CWORD} -gt 0 ]] && prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n";
  s += "    local cmd=\"\" i w skip=0\n";
  // valueopts lists the root options that take a value. The scan skips the word after one of them,
  // so that a value equal to a command name is not mistaken for the command.
  s += "    local valueopts=" + shQuote(joinNames(t.rootOptions, true)) + "\n";
  // The scan starts after the program name and stops before the word under the cursor. The first
  // word matching a command name, all joined with | into one case pattern, selects cmd.
  s += "    for ((i=1; i<COMP_CWORD; i++)); do\n";
  s += "        w=\"${COMP_WORDS[i]}\"\n";
  s += "        if [[ ${skip} -eq 1 ]]; then skip=0; continue; fi\n";
  s += "        if [[ \" ${valueopts} \" == *\" ${w} \"* ]]; then skip=1; continue; fi\n";
  s += "        case \"${w}\" in\n";
  s += "            " + commandNames(t, "|") + ") cmd=\"${w}\"; break ;;\n";
  s += "        esac\n";
  s += "    done\n";
  s += "    local opts=\"\" words=\"\" values=\"\"\n";
  s += "    case \"${cmd}\" in\n";
  s += "        \"\")\n";
  s += "            opts=" + shQuote(joinNames(t.rootOptions, false)) + "\n";
  s += "            values=" + shQuote(joinNames(t.rootOptions, true)) + "\n";
  s += "            words=" + shQuote(cmdNames) + " ;;\n";
  for (const auto& c : t.commands) {
    s += "        " + c.name + ")\n";
    s += "            opts=" + shQuote(joinNames(c.options, false)) + "\n";
    s += "            values=" + shQuote(joinNames(c.options, true)) + "\n";
    s += "            words=" + shQuote(join(c.validArgs, " ")) + " ;;\n";
  }
  s += "    esac\n";
  // Checks run in this order: the previous word is a value option, giving file names; the current
  // word starts with '-', giving option names; the command has words, giving those; otherwise file
  // names.
  s += "    if [[ -n \"${prev}\" && \" ${values} \" == *\" ${prev} \"* ]]; then\n";
  s += "        COMPREPLY=( $(compgen -f -- \"${cur}\") )\n";
  s += "        return 0\n";
  s += "    fi\n";
  s += "    if [[ \"${cur}\" == -* ]]; then\n";
  s += "        COMPREPLY=( $(compgen -W \"${opts}\" -- \"${cur}\") )\n";
  s += "        return 0\n";
  s += "    fi\n";
  s += "    if [[ -n \"${words}\" ]]; then\n";
  s += "        COMPREPLY=( $(compgen -W \"${words}\" -- \"${cur}\") )\n";
  s += "        return 0\n";
  s += "    fi\n";
  s += "    COMPREPLY=( $(compgen -f -- \"${cur}\") )\n";
  s += "}\n";
  // -o default falls back to readline's default file name completion when the function produces no
  // matches.
  s += "complete -o default -F _" + t.program + " " + t.program + "\n";
  return s;
}

std::string zshSpecs(const std::vector<CompletionOption>& opts) {
  std::string s;
  for (const auto& o : opts) {
    // Each entry is "name:description", the form _describe splits on the colon, quoted as one
    // word.
    for (const auto& n : o.names) s += "            " + shQuote(n + ":" + o.description) + "\n";
  }
  return s;
}

std::string zshScript(const CompletionTree& t) {
  std::string s;
  s += "#compdef " + t.program + "\n";
  s += "# zsh completion for " + t.program + "\n\n";
  s += "_" + t.program + "() {\n";
  s += "    local cmd=\"\" i skip=0\n";
  s += "    local -a opts valueopts\n";
  s += "    valueopts=(" + joinNames(t.rootOptions, true) + ")\n";
  // zsh's words array is 1-based with the program at 1, so the scan runs from the second word up
  // to the one before CURRENT.
  s += "    for ((i=2; i<CURRENT; i++)); do\n";
  s += "        if (( skip )); then skip=0; continue; fi\n";
  // The (Ie) subscript flag gives the index of an exact match, or 0 when absent, which makes the
  // arithmetic test false.
  s += "        if (( ${valueopts[(Ie)${words[i]}]} )); then skip=1; continue; fi\n";
  s += "        case \"${words[i]}\" in\n";
  s += "            " + commandNames(t, "|") + ") cmd=\"${words[i]}\"; break ;;\n";
  s += "        esac\n";
  s += "    done\n";
  s += "    local -a cmds args\n";
  s += "    case \"${cmd}\" in\n";
  s += "        \"\")\n";
  s += "            opts=(\n" + zshSpecs(t.rootOptions) + "            )\n";
  s += "            cmds=(\n";
  for (const auto& c : t.commands) s += "            " + shQuote(c.name + ":" + c.shortHelp) + "\n";
  s += "            ) ;;\n";
  for (const auto& c : t.commands) {
    s += "        " + c.name + ")\n";
    s += "            opts=(\n" + zshSpecs(c.options) + "            )\n";
    s += "            args=(";
    for (const auto& a : c.validArgs) s += " " + shQuote(a);
    s += " ) ;;\n";
  }
  s += "    esac\n";
  s += "    local prev=\"${words[CURRENT-1]}\"\n";
  // Unlike the bash script, an option prefix is checked before a value-taking previous word. After
  // those come commands, then the command's arguments, then files.
  s += "    if [[ \"${words[CURRENT]}\" == -* ]]; then\n";
  s += "        _describe -t options 'option' opts\n";
  s += "        return\n";
  s += "    fi\n";
  s += "    if (( ${valueopts[(Ie)${prev}]} )); then\n";
  s += "        _files\n";
  s += "        return\n";
  s += "    fi\n";
  s += "    if [[ -z \"${cmd}\" ]]; then\n";
  s += "        _describe -t commands 'command' cmds\n";
  s += "    elif (( ${#args} )); then\n";
  s += "        _describe -t arguments 'argument' args\n";
  s += "    else\n";
  s += "        _files\n";
  s += "    fi\n";
  s += "}\n\n";
  // When loaded through autoload, the function itself is running and is called directly. When the
  // file is sourced instead, it registers itself with compdef, but only if compinit has defined
  // compdef.
  s += "if [[ \"${funcstack[1]}\" = \"_" + t.program + "\" ]]; then\n";
  s += "    _" + t.program + " \"$@\"\n";
  s += "else\n";
  s += "    (( $+functions[compdef] )) && compdef _" + t.program + " " + t.program + "\n";
  s += "fi\n";
  return s;
}

std::string fishOption(const std::string& prog, const std::string& cond, const CompletionOption& o) {
  std::string s = "complete -c " + prog;
  // An empty condition leaves the completion unconditioned.
  if (!cond.empty()) s += " -n " + fishQuote(cond);
  for (const auto& n : o.names) {
    // Long names go to -l without their dashes, and all others go to -s without their single dash.
    if (n.starts_with("--")) {
      s += " -l " + fishQuote(n.substr(2));
    } else {
      s += " -s " + fishQuote(n.substr(1));
    }
  }
  // -r makes the option require an argument, and -F turns file completion back on for that
  // argument.
  if (o.takesValue) s += " -r -F";
  s += " -d " + fishQuote(o.description) + "\n";
  return s;
}

std::string fishScript(const CompletionTree& t) {
  const std::string p = t.program;
  std::string s = "# fish completion for " + p + "\n";
  // -f turns file completion off for the whole program. Later lines turn it back on only for value
  // options and for commands with no validArgs.
  s += "complete -c " + p + " -f\n";
  // noCmd holds while none of the command names is on the line. It gates the command names and the
  // root options.
  const std::string noCmd = "not __fish_seen_subcommand_from " + commandNames(t, " ");
  for (const auto& c : t.commands) {
    s += "complete -c " + p + " -n " + fishQuote(noCmd) + " -a " + fishQuote(c.name) + " -d " + fishQuote(c.shortHelp) +
         "\n";
  }
  for (const auto& o : t.rootOptions) s += fishOption(p, noCmd, o);
  for (const auto& c : t.commands) {
    const std::string cond = "__fish_seen_subcommand_from " + c.name;
    for (const auto& o : c.options) s += fishOption(p, cond, o);
    // A command's validArgs are offered as one space-joined -a string under its seen-subcommand
    // condition.
    if (!c.validArgs.empty()) {
      s += "complete -c " + p + " -n " + fishQuote(cond) + " -a " + fishQuote(join(c.validArgs, " ")) + "\n";
    } else {
      s += "complete -c " + p + " -n " + fishQuote(cond) + " -F\n";
    }
  }
  return s;
}

std::string psOptions(const std::vector<CompletionOption>& opts) {
  std::string s;
  for (const auto& o : opts) {
    // The leading comma keeps each pair one element instead of flattening it into the list.
    for (const auto& n : o.names) s += "            ,@(" + psQuote(n) + ", " + psQuote(o.description) + ")\n";
  }
  return s;
}

std::string powershellScript(const CompletionTree& t) {
  const std::string p = t.program;
  std::string s = "# powershell completion for " + p + "\n";
  s += "Register-ArgumentCompleter -CommandName '" + p + "' -Native -ScriptBlock {\n";
  s += "    param($WordToComplete, $CommandAst, $CursorPosition)\n";
  s += "    $commands = @{\n";
  for (const auto& c : t.commands) s += "        " + psQuote(c.name) + " = " + psQuote(c.shortHelp) + "\n";
  s += "    }\n";
  s += "    $options = @{\n";
  // Root options are stored under the empty key, which is the value $cmd keeps when no command has
  // been typed.
  s += "        '' = @(\n" + psOptions(t.rootOptions) + "        )\n";
  for (const auto& c : t.commands) s += "        " + psQuote(c.name) + " = @(\n" + psOptions(c.options) + "        )\n";
  s += "    }\n";
  s += "    $arguments = @{\n";
  for (const auto& c : t.commands) {
    s += "        " + psQuote(c.name) + " = @(";
    for (size_t i = 0; i < c.validArgs.size(); ++i) s += (i ? ", " : "") + psQuote(c.validArgs[i]);
    s += ")\n";
  }
  s += "    }\n";
  // Only elements that end before the cursor are kept, so the word being completed is never taken
  // as the command.
  s += "    $words = @($CommandAst.CommandElements | Where-Object { $_.Extent.EndOffset -lt $CursorPosition } |"
       " ForEach-Object { $_.ToString() })\n";
  s += "    $cmd = ''\n";
  // The program name is skipped, and the first element that is a key of $commands selects the
  // command.
  s += "    foreach ($w in ($words | Select-Object -Skip 1)) { if ($commands.ContainsKey($w)) { $cmd = $w; break } }\n";
  // -like with "$WordToComplete*" is a wildcard prefix match. Options come first for a '-' prefix,
  // then sorted command names with shortHelp as the tooltip, then the selected command's
  // arguments.
  s += "    if ($WordToComplete -like '-*') {\n";
  s += "        foreach ($o in $options[$cmd]) {\n";
  s += "            if ($o[0] -like \"$WordToComplete*\") {\n";
  s += "                [System.Management.Automation.CompletionResult]::new($o[0], $o[0], 'ParameterName', $o[1])\n";
  s += "            }\n";
  s += "        }\n";
  s += "    } elseif ($cmd -eq '') {\n";
  s += "        foreach ($k in ($commands.Keys | Sort-Object)) {\n";
  s += "            if ($k -like \"$WordToComplete*\") {\n";
  s +=
      "                [System.Management.Automation.CompletionResult]::new($k, $k, 'ParameterValue', $commands[$k])\n";
  s += "            }\n";
  s += "        }\n";
  s += "    } else {\n";
  s += "        foreach ($a in $arguments[$cmd]) {\n";
  s += "            if ($a -like \"$WordToComplete*\") {\n";
  s += "                [System.Management.Automation.CompletionResult]::new($a, $a, 'ParameterValue', $a)\n";
  s += "            }\n";
  s += "        }\n";
  s += "    }\n";
  s += "}\n";
  return s;
}

std::string completionLongHelp(const std::string& prog) {
  std::string t =
      "Generate a completion script for {{prog}} command.\n"
      "\n"
      "To load completions:\n"
      "\n"
      "Bash:\n"
      "\n"
      "  $ source <({{prog}} completion bash)\n"
      "\n"
      "  # To load completions for each session, execute once:\n"
      "  # Linux:\n"
      "  $ {{prog}} completion bash > /etc/bash_completion.d/{{prog}}\n"
      "  # macOS:\n"
      "  $ {{prog}} completion bash > $(brew --prefix)/etc/bash_completion.d/{{prog}}\n"
      "\n"
      "Zsh:\n"
      "\n"
      "  # If shell completion is not already enabled in your environment,\n"
      "  # you will need to enable it.  You can execute the following once:\n"
      "\n"
      "  $ echo \"autoload -U compinit; compinit\" >> ~/.zshrc\n"
      "\n"
      "  # To load completions for the current shell:\n"
      "  $ source <({{prog}} completion zsh)\n"
      "\n"
      "  # To load completions for each session, execute once:\n"
      "  $ {{prog}} completion zsh > \"${fpath[1]}/_{{prog}}\"\n"
      "\n"
      "  # You will need to start a new shell for this setup to take effect.\n"
      "\n"
      "fish:\n"
      "\n"
      "  $ {{prog}} completion fish | source\n"
      "\n"
      "  # To load completions for each session, execute once:\n"
      "  $ {{prog}} completion fish > ~/.config/fish/completions/{{prog}}.fish\n"
      "\n"
      "PowerShell:\n"
      "\n"
      "  PS> {{prog}} completion powershell | Out-String | Invoke-Expression\n"
      "\n"
      "  # To load completions for every new session, run:\n"
      "  PS> {{prog}} completion powershell > {{prog}}.ps1\n"
      "  # and source this file from your PowerShell profile.\n";
  // Every {{prog}} placeholder becomes prog, for example "kavro completion bash".
  return replaceAll(t, "{{prog}}", prog);
}

}  // namespace

CompletionTree BuildCompletionTree(const CLI::App& root, const std::vector<CommandRow>& rows) {
  CompletionTree t;
  t.program = root.get_name();
  t.rootOptions = optionsOf(root);
  for (const auto& row : rows) {
    const CLI::App* sub = nullptr;
    // The predicate keeps every subcommand. When several share the row's name, the last one wins.
    for (const CLI::App* a : root.get_subcommands([](const CLI::App*) { return true; })) {
      if (a->get_name() == row.name) sub = a;
    }
    // A row without a CLI11 node of its name gets no entry of its own.
    if (sub == nullptr) continue;
    t.commands.push_back({row.name, row.shortHelp, optionsOf(*sub), row.validArgs});
  }
  // The help entry has no options. Its arguments are all row names, including rows skipped above.
  t.commands.push_back({"help", "Help about any command", {}, {}});
  for (const auto& row : rows) t.commands.back().validArgs.push_back(row.name);
  return t;
}

std::string CompletionScript(const CompletionTree& tree, std::string_view shell) {
  if (shell == "bash") return bashScript(tree);
  if (shell == "zsh") return zshScript(tree);
  if (shell == "fish") return fishScript(tree);
  if (shell == "powershell") return powershellScript(tree);
  // Unknown shells give an empty string; argRule keeps the run step from passing any name outside
  // kShells.
  return "";
}

CommandRow CompletionCommand() {
  CommandRow row;
  row.name = "completion";
  row.use = "completion [bash|zsh|fish|powershell]";
  row.shortHelp = "Generate completion script";
  row.longHelp = completionLongHelp("kavro");
  row.validArgs = kShells;
  row.argRule = [](const std::vector<std::string>& args) -> std::string {
    // Exactly one argument is accepted, and it must be one of kShells; an empty return means the
    // arguments pass.
    if (args.size() != 1) return Sprintf("accepts %d arg(s), received %d", 1, args.size());
    if (std::ranges::find(kShells, args[0]) != kShells.end()) return "";
    return Sprintf("invalid argument %q for %q", args[0], "kavro completion");
  };
  row.run = [](const CommandContext& ctx) {
    // at(0) is reached only after argRule has guaranteed exactly one argument. The script is
    // generated before --outfile is checked.
    std::string script = CompletionScript(BuildCompletionTree(*ctx.root, *ctx.rows), ctx.args.at(0));
    const std::string& path = RootOpt().OutFile;
    if (!OutputNameAllowed("--outfile", path)) return 1;
    // No --outfile means the script goes to standard output.
    if (path.empty()) {
      std::cout << script;
      std::cout.flush();
      return 0;
    }
    // The path is the user's text: a name holding control characters must not act on the
    // terminal that shows the message.
    std::string shown = path;
    EscapeOutsideText(shown);
    auto target = utils::OutputTarget::Open(path);
    if (!target) {
      std::cout << "cannot open file:  " << shown << "\n";
      // ExitProcess ends the process here, so the lines below run only after a successful open.
      ExitProcess(1);
    }
    (*target)->Write(script);
    // The file counts as written only when Commit succeeds. A failed Commit prints the escaped
    // name and ends the process with status 1.
    if (!(*target)->Commit()) {
      std::cout << "cannot write file:  " << shown << "\n";
      ExitProcess(1);
    }
    return 0;
  };
  return row;
}

}  // namespace kavro::cmd
