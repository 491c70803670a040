/*
 * Turns the option table into completion scripts for four shells and returns each as text. Each
 * generator filters the table through Shown and appends its script line by line, so options keep
 * their table order. Quoting differs from shell to shell, and a stray quote from a description
 * would break the script that holds it. The functions share no state and may be called in any
 * order.
 */
#include "app/cli/completions.h"

#include <string_view>

namespace {

constexpr std::string_view kHeader = " completion for vacora, made from its option table at build time.\n";

// The options a completion offers: those the help table shows.
std::vector<const TClpOption*> Shown(const std::vector<TClpOption>& options) {
  // The pointers lead into options, so the caller's vector must outlive the result and stay
  // unchanged while it is used.
  std::vector<const TClpOption*> shown;
  for (const TClpOption& o : options)
    if (!o.Hidden && o.Group == "main") shown.push_back(&o);
  return shown;
}

// The names an option is typed with, short first: "-r", "--recurse".
std::vector<std::string> Names(const TClpOption& o) {
  std::vector<std::string> names;
  if (!o.ShortName.empty()) names.push_back("-" + o.ShortName);
  if (!o.LongName.empty()) names.push_back(std::string(ClpLongOptionPrefix) + o.LongName);
  return names;
}

// The completed word of a name: a value-taking option ends in "=".
std::string Word(const TClpOption& o, const std::string& name) {
  return o.ValueType == vtNone ? name : name + "=";
}

// The description's first sentence, blanks squeezed, without its full stop.
std::string Summary(const TClpOption& o) {
  // Blanks are squeezed before the stop is searched. "Waits for AGE. Then stops." becomes "Waits
  // for AGE"; the last loop trims a text of one sentence.
  std::string text;
  for (char c : o.Description) {
    if (c == ' ' && (text.empty() || text.back() == ' ')) continue;
    text += c;
  }
  const size_t stop = text.find(". ");
  if (stop != std::string::npos) text.resize(stop);
  while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
  return text;
}

// `text` with each character of `special` preceded by `escape`.
std::string Escaped(const std::string& text, std::string_view special, std::string_view escape) {
  std::string out;
  for (char c : text) {
    if (special.find(c) != std::string_view::npos) out += escape;
    out += c;
  }
  return out;
}

// `text` inside POSIX shell single quotes.
std::string ShellQuoted(const std::string& text) {
  // No escape works inside these quotes, so a quote closes the string, adds \' and opens it again:
  // it's becomes 'it'\''s'.
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string Joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

}  // namespace

std::string BashCompletion(const std::vector<TClpOption>& options) {
  std::vector<std::string> words;
  std::vector<std::string> valued;
  for (const TClpOption* o : Shown(options))
    for (const std::string& name : Names(*o)) {
      words.push_back(Word(*o, name));
      // Only a required value may be the next word, so options with an optional value stay out of
      // this list.
      if (o->ValueType == vtRequired) valued.push_back(name);
    }
  std::string s = "# bash" + std::string(kHeader);
  s += "_vacora() {\n";
  s += "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} i\n";
  s += "    COMPREPLY=()\n";
  s += "    # After \"--\" every word names a directory.\n";
  // The loop stops before the word being completed, so a "--" still under the cursor does not
  // count as the marker.
  s += "    for ((i = 1; i < COMP_CWORD; i++)); do\n";
  s += "        [[ ${COMP_WORDS[i]} == -- ]] && { _vacora_dirs; return 0; }\n";
  s += "    done\n";
  s += "    # An option's value, after \"=\" or as the next word, is free text.\n";
  // Bash by default splits words at "=", so --jobs=4 arrives as --jobs, = and 4, and the "=" is
  // found as the current or the previous word.
  s += "    [[ $cur == = || $prev == = ]] && return 0\n";
  // Without names the case line would have an empty pattern, which is a syntax error in bash.
  if (!valued.empty()) {
    std::string alternatives;
    for (const std::string& v : valued) alternatives += (alternatives.empty() ? "" : "|") + v;
    s += "    case $prev in " + alternatives + ") return 0 ;; esac\n";
  }
  s += "    if [[ $cur == -* ]]; then\n";
  s += "        COMPREPLY=($(compgen -W " + ShellQuoted(Joined(words)) + " -- \"$cur\"))\n";
  s += "        [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace "
       "2>/dev/null\n";
  s += "        return 0\n";
  s += "    fi\n";
  s += "    _vacora_dirs\n";
  s += "}\n";
  s += "# The directories whose names begin with the word: bash-completion's own\n";
  s += "# helper where it is loaded, else one name per line, so that a name with\n";
  s += "# blanks stays one.\n";
  s += "_vacora_dirs() {\n";
  s += "    if declare -F _filedir >/dev/null; then\n";
  s += "        _filedir -d\n";
  s += "        return 0\n";
  s += "    fi\n";
  s += "    local IFS=$'\\n'\n";
  s += "    COMPREPLY=($(compgen -d -- \"$cur\"))\n";
  s += "}\n";
  s += "complete -o filenames -F _vacora vacora vacora.exe\n";
  return s;
}

std::string ZshCompletion(const std::vector<TClpOption>& options) {
  // The #compdef tag must be on the first line, or zsh's completion setup does not pick the file
  // up.
  std::string s = "#compdef vacora vacora.exe\n# zsh" + std::string(kHeader) + "\n";
  s += "_arguments -S : \\\n";
  for (const TClpOption* o : Shown(options)) {
    const std::vector<std::string> names = Names(*o);
    // With "=" zsh takes the value from the same word or the next; with "=-" it must follow the
    // "=" in the same word.
    const std::string suffix = o->ValueType == vtRequired ? "=" : o->ValueType == vtOptional ? "=-" : "";
    // A repeatable option may come again; any other excludes its own names.
    std::string form = "'*'";
    if (!o->AllowMultiple) {
      form = "'(";
      form += Joined(names);
      form += ")'";
    }
    // Braces stay outside the quotes so that zsh expands them into one spec per name: '(-j
    // --jobs)'{-j=,--jobs=}. Around a single name they would not expand.
    if (names.size() == 1) {
      form += names[0] + suffix;
    } else {
      form += "{";
      for (size_t i = 0; i < names.size(); ++i) form += (i ? "," : "") + names[i] + suffix;
      form += "}";
    }
    std::string rest = "[";
    // A bare bracket or colon could end the field in _arguments. This escaping comes before
    // ShellQuoted because the shell removes its own quotes first.
    rest += Escaped(Summary(*o), "[]:\\", "\\");
    rest += "]";
    if (o->ValueType != vtNone) {
      rest += o->ValueType == vtOptional ? "::" : ":";
      rest += Escaped(o->ArgName, ":\\", "\\");
      rest += ": ";
    }
    s += "  " + form + ShellQuoted(rest) + " \\\n";
  }
  s += "  '*:directory:_files -/'\n";
  return s;
}

std::string FishCompletion(const std::vector<TClpOption>& options) {
  std::string s = "# fish" + std::string(kHeader);
  s += "for cmd in vacora vacora.exe\n";
  s += "    complete -c $cmd -f -a '(__fish_complete_directories (commandline -ct))'\n";
  for (const TClpOption* o : Shown(options)) {
    std::string line = "    complete -c $cmd";
    if (!o->ShortName.empty()) line += " -s " + o->ShortName;
    if (!o->LongName.empty()) line += " -l " + o->LongName;
    if (o->ValueType != vtNone) line += " -x";
    line += " -d '" + Escaped(Summary(*o), "'\\", "\\") + "'";
    s += line + "\n";
  }
  s += "end\n";
  return s;
}

std::string PowerShellCompletion(const std::vector<TClpOption>& options) {
  std::string s = "# PowerShell" + std::string(kHeader);
  s += "# Load it in your profile:  . path\\to\\vacora.ps1\n";
  s += "Register-ArgumentCompleter -Native -CommandName 'vacora', 'vacora.exe' -ScriptBlock {\n";
  s += "    param($wordToComplete, $commandAst, $cursorPosition)\n";
  s += "    # A word that is no option, and every word after \"--\", names a directory:\n";
  s += "    # PowerShell's own path completion, its directories only.\n";
  // A "--" that ends at the cursor is still being typed and does not count as the marker.
  s += "    $afterDashes = @($commandAst.CommandElements | Where-Object {\n";
  s += "        $_.Extent.Text -eq '--' -and $_.Extent.EndOffset -lt $cursorPosition }).Count -gt 0\n";
  s += "    if ($afterDashes -or -not $wordToComplete.StartsWith('-')) {\n";
  s += "        [System.Management.Automation.CompletionCompleters]::CompleteFilename($wordToComplete) |\n";
  s += "            Where-Object { $_.ResultType -eq 'ProviderContainer' }\n";
  s += "        return\n";
  s += "    }\n";
  s += "    $options = @(\n";
  // Each name becomes its own entry, so -j= and --jobs= match separately. PowerShell writes a
  // quote inside single quotes as two.
  for (const TClpOption* o : Shown(options))
    for (const std::string& name : Names(*o))
      s += "        [pscustomobject]@{ Name = '" + Word(*o, name) + "'; Tip = '" +
           Escaped(Summary(*o), "'", "'") + "' }\n";
  s += "    )\n";
  s += "    foreach ($option in $options) {\n";
  // The ordinal comparison keeps upper and lower case apart, so -v does not match -V.
  s += "        if ($option.Name.StartsWith($wordToComplete, [System.StringComparison]::Ordinal)) "
       "{\n";
  s += "            [System.Management.Automation.CompletionResult]::new(\n";
  s += "                $option.Name, $option.Name, 'ParameterName', $option.Tip)\n";
  s += "        }\n";
  s += "    }\n";
  s += "}\n";
  return s;
}
