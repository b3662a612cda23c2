#!/usr/bin/env python3
"""The house's layers, read from its includes (docs/ARCHITECTURE.md says why they matter).

    python3 tools/check_layers.py [CHECKOUT]

Holds when:
  - no file outside src/ui/ includes a Qt Widgets header (the core links without QtWidgets);
  - no file outside src/ui/ includes a file of src/ui/ (windows sit on the core, never under it);
  - the core runs no nested event loop (no processEvents, no QEventLoop);
  - the folders of src/ (src/ui/<x> counted as one folder each) include each other in one
    direction only: no two folders round a loop;
  - no core header declares a failure's words as an out-parameter (a bool or a value beside
    `QString& error`, `QString* reason`, ...): the core returns TResult or TExpected<T>
    (platform/Result.h), so a failure cannot be dropped or taken for a success.
  - no window changes the settings in place or saves them: under src/ui/ a field of
    TProgramSettings (the names read from src/settings/ProgramSettings.h) is set, cleared or
    reloaded only on a `TProgramSettings&` parameter (the object TSettingsStore::Change hands
    to its edit, or a copy a window fills) or on a local copy, and no file calls a settings
    store's Save() or SaveToFile().
Prints each fault and "layers: held" or "layers: broken"; exits 0 only when held.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
NESTED_LOOP = re.compile(r'\bprocessEvents\s*\(|\bQEventLoop\b')
COMMENT = re.compile(r'//[^\n]*|/\*.*?\*/', re.S)
# A writable QString (reference or pointer) whose name says it carries why something failed.
ERROR_OUT_PARAMETER = re.compile(
    r'(?<![\w:])(?<!const )(?<!const)QString\s*[&*]\s*'
    r'(error\w*|err|errors?Text|why|reason|problem|failure|errorMessage)\b')
# Out-parameters left on purpose, by header and parameter name, each with its reason.
# Empty: every core function says its failure through TResult or TExpected<T>.
ERROR_OUT_ALLOWED = {
}
STRING = re.compile(r'"(?:\\.|[^"\\\n])*"')
# What changes a value in place: an assignment, ++/--, or a QString/QStringList edit.
CHANGE = (r'\s*(?:=(?!=)|\+=|-=|\*=|/=|\+\+|--|\.\s*(?:clear|append|prepend|insert|remove\w*|replace|'
          r'push_back|chop|truncate|fill|resize|swap)\s*\()')
RELOAD = r'(?:LoadFromFile|LoadFromXml|EnsureSolverCommand|ComputeFolders|ReadMachineIdentity|FindLocalAppData)\s*\('
SETTINGS_DECL = re.compile(r'\bTProgramSettings\s*([&*]?)\s*(\w+)\s*([,)=;{(])')
SETTINGS_ACCESSOR = r'(?:Settings|Values)\s*\(\s*\)'
STORE_SAVE = re.compile(r'\b(?:store_?|Store\s*\(\s*\)|SettingsStore\s*\(\s*\))\s*(?:\.|->)\s*Save\s*\(|\bSaveToFile\s*\(')


def widget_headers():
    """Every header Qt Widgets installs, by its bare name (QDialog, qwidget.h, ...)."""
    names = {'QtWidgets'}
    for base in ('/usr/include/x86_64-linux-gnu/qt6/QtWidgets', '/usr/include/qt6/QtWidgets',
                 '/usr/include/aarch64-linux-gnu/qt6/QtWidgets'):
        if os.path.isdir(base):
            names.update(os.listdir(base))
    if len(names) == 1:
        sys.exit('check_layers: the Qt Widgets headers are not installed (scripts/install-deps.sh)')
    return names


def sources(src):
    for base, _, files in os.walk(src):
        for f in files:
            if f.endswith(('.h', '.cpp')):
                path = os.path.join(base, f)
                yield os.path.relpath(path, src), open(path, encoding='utf-8', errors='replace').read()


def folder_of(rel):
    parts = rel.split(os.sep)
    if parts[0] == 'ui' and len(parts) > 2:
        return 'ui/' + parts[1]
    return parts[0] if len(parts) > 1 else '.'


def loops(edges):
    """Groups of folders that reach each other (Tarjan's strongly connected components)."""
    index, low, stack, on, found = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on.add(v)
        for w in edges.get(v, ()):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                found.append(sorted(group))

    for v in sorted(edges):
        if v not in index:
            visit(v)
    return found


def settings_fields(src):
    """The names of TProgramSettings' data members."""
    text = COMMENT.sub('', open(os.path.join(src, 'settings', 'ProgramSettings.h'), encoding='utf-8').read())
    body = text[text.index('class TProgramSettings'):]
    body = body[:body.index('\n};')]
    return set(re.findall(r'^\s+(?:QString|QStringList|int|double|bool)\s+(\w+)\s*(?:=[^;]*)?;', body, re.M))


def settings_edits(files, fields):
    """Windows that change the settings object in place, or save it, as (file, line, text)."""
    # Comments give way to their line breaks, so that a fault's line number holds.
    cleaned = {rel: STRING.sub('""', COMMENT.sub(lambda m: '\n' * m.group(0).count('\n'), text))
               for rel, text in files.items() if rel.startswith('ui' + os.sep)}
    # Names that hold the settings object somewhere in the windows (members such as settings_
    # are declared in one file and used in another); a parameter or a copy is the window's own.
    held, own = set(), {}
    for rel, text in cleaned.items():
        own[rel] = set()
        for match in SETTINGS_DECL.finditer(text):
            ref, name, after = match.groups()
            before = text[:match.start()].rstrip()
            parameter = ref == '&' and before.endswith(('(', ',', '(const')) and after in ',)'
            parameter = parameter and not before.endswith('const')
            if (parameter or not ref) and after != '(':
                own[rel].add(name)
            elif after != '(':
                held.add(name)
    found = []
    names = '|'.join(sorted(fields))
    for rel, text in sorted(cleaned.items()):
        target = r'(\*?\s*\b(?:%s|\w+)\b|%s)' % ('|'.join(sorted(held)) or 'settings_', SETTINGS_ACCESSOR)
        pattern = re.compile(r'%s\s*(?:\.|->)\s*(?:(?:%s)\b%s|%s)' % (target, names, CHANGE, RELOAD))
        for match in pattern.finditer(text):
            owner = match.group(1).lstrip('*').strip()
            if owner in own[rel] or not (owner in held or re.fullmatch(SETTINGS_ACCESSOR, owner)):
                continue
            start = match.start() + len(match.group(0)) - len(match.group(0).lstrip())
            found.append((rel, text.count('\n', 0, start) + 1, match.group(0)))
        for match in STORE_SAVE.finditer(text):
            found.append((rel, text.count('\n', 0, match.start()) + 1, match.group(0)))
    return found


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else '.')
    src = os.path.join(root, 'src')
    widgets = widget_headers()
    files = dict(sources(src))
    faults = []
    edges = {}
    for rel, text in sorted(files.items()):
        core = not rel.startswith('ui' + os.sep)
        folder = folder_of(rel)
        for kind, name in INCLUDE.findall(text):
            bare = name.split('/')[-1]
            if core and kind == '<' and bare in widgets:
                faults.append('%s: a core file includes the widget header <%s>' % (rel, name))
            if kind != '"' or name not in files:
                continue
            if core and name.startswith('ui/'):
                faults.append('%s: a core file includes the window file "%s"' % (rel, name))
            target = folder_of(name)
            if target != folder:
                edges.setdefault(folder, set()).add(target)
        if core and NESTED_LOOP.search(COMMENT.sub('', text)):
            faults.append('%s: the core runs a nested event loop' % rel)
        if core and rel.endswith('.h'):
            for name in ERROR_OUT_PARAMETER.findall(COMMENT.sub('', text)):
                if name not in ERROR_OUT_ALLOWED.get(rel, ()):
                    faults.append('%s: a failure\'s words as an out-parameter (QString "%s"); '
                                  'return TResult or TExpected<T> (platform/Result.h)' % (rel, name))
    for rel, line, what in settings_edits(files, settings_fields(src)):
        faults.append('%s:%d: a window changes the settings in place or saves them (%s); '
                      'hand the change to TSettingsStore::Change' % (rel, line, ' '.join(what.split())))
    for group in loops(edges):
        faults.append('folders include each other round a loop: ' + ' '.join(group))
    for fault in faults:
        print(fault)
    print('layers: ' + ('broken' if faults else 'held'))
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
