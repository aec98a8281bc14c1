#!/usr/bin/env python3
"""Every settings key has one writer, and the architecture notes name it.

Usage: check_setting_owners.py SRC_DIR ARCHITECTURE_MD
       check_setting_owners.py --self-test   (the check finds each kind of fault in a small tree)
       check_setting_owners.py --rows SRC_DIR (prints a row per written key, for the table)

Reads every C++ file under SRC_DIR (the audio-model and whisper-engine libraries aside, which
have no settings) and finds where each schema key is written:
- `settings::key.set(...)` / `.remove(...)` (also for a key family);
- a raw store write naming the key (`setBool(settings::key, ...)`, `setValue`, `remove`);
- a write helper handed the store and the key (`writeText(store, settings::key, ...)`);
- a `BoolSetting` bound to the key (such an object writes the store when assigned).
A class's header and source count as one writer. Fails, naming the places, when a key has
more than one writer, or when the owner table of ARCHITECTURE_MD (the rows between
"<!-- setting owners -->" and "<!-- end setting owners -->": | "StoredName" | owner | `file` |)
differs from what the code writes: a written key missing from the table, a row whose file is
not the key's writer, or a row for a key nothing writes.
Prints the number of written keys.
"""
import os
import re
import sys

SCHEMA_FILES = ('Models/SettingsSchema.h', 'Platform/PlatformSettingKeys.h')
SKIPPED_FOLDERS = ('Sonavex', 'WhisperEngine')
# The store itself, the key type and the setter-aside of unreadable values (which writes only
# the side key of the key its owner hands it).
SKIPPED_FILES = ('Platform/Settings.cpp', 'Platform/Settings.h', 'Platform/SettingKey.h',
                 'Platform/UnreadableSetting.cpp', 'Platform/UnreadableSetting.h')
SCHEMA_ENTRY = re.compile(r'\bSettingKey(?:Family)?<[^>]*>\s+(\w+)\s*\{\s*"([^"]*)"(?:\s*,\s*"([^"]*)")?')
RAW_WRITES = r'(?:setBool|setInt|setDouble|setString|setData|setStringList|setStringMap|setDate|setValue|remove)'
BOOL_MEMBER = re.compile(r'\bBoolSetting\s+(m_\w+)\s*[;{]')
TABLE_ROW = re.compile(r'^\|\s*"([^"]+)"\s*\|\s*([^|]+?)\s*\|\s*`([^`]+)`\s*\|')
BEGIN = '<!-- setting owners -->'
END = '<!-- end setting owners -->'


def code_lines(path):
    """The file's lines with // comments cut off (string literals holding // are kept)."""
    with open(path, encoding='utf-8', errors='replace') as f:
        for number, line in enumerate(f, 1):
            yield number, re.sub(r'//(?=(?:[^"]*"[^"]*")*[^"]*$).*', '', line)


def schema_keys(src):
    keys = {}
    for rel in SCHEMA_FILES:
        path = os.path.join(src, rel)
        if not os.path.exists(path):
            continue
        for _, line in code_lines(path):
            for m in SCHEMA_ENTRY.finditer(line):
                stored = m.group(2) + '*' + m.group(3) if m.group(3) is not None else m.group(2)
                keys[m.group(1)] = stored
    return keys


def write_patterns(name):
    key = r'(?:\w+::)*settings::' + name + r'\b'
    return [
        re.compile(r'(?<![\w.>])(?:\w+::)*' + name + r'\.(?:set|remove)\('),
        re.compile(RAW_WRITES + r'\(\s*' + key),
        re.compile(r'\b\w*(?:[wW]rite|[sS]tore|[sS]et)\w*\(\s*[\w.>\-*&]+\s*,\s*' + key),
        re.compile(r'\bBoolSetting\b[^;]*' + key),
    ]


def find_writers(src, keys):
    files = []
    for folder, dirs, names in os.walk(src):
        dirs[:] = sorted(d for d in dirs if d not in SKIPPED_FOLDERS)
        for name in sorted(names):
            if name.endswith(('.h', '.cpp')):
                rel = os.path.relpath(os.path.join(folder, name), src).replace(os.sep, '/')
                if rel not in SCHEMA_FILES and rel not in SKIPPED_FILES:
                    files.append(rel)
    lines = {rel: list(code_lines(os.path.join(src, rel))) for rel in files}
    bool_members = set()
    for rel in files:
        if rel.endswith('.h'):
            for _, line in lines[rel]:
                bool_members.update(BOOL_MEMBER.findall(line))
    patterns = {name: write_patterns(name) for name in keys}
    member_inits = {name: [re.compile(r'\b' + member + r'\s*[({]\s*[\w.>\-*&]+\s*,\s*(?:\w+::)*settings::' + name + r'\b')
                           for member in sorted(bool_members)] for name in keys}
    writers = {}  # name -> {unit: [places]}
    for rel in files:
        unit = rel.rsplit('.', 1)[0]
        for number, line in lines[rel]:
            for name in keys:
                if name not in line:
                    continue
                if any(p.search(line) for p in patterns[name]) or any(p.search(line) for p in member_inits[name]):
                    writers.setdefault(name, {}).setdefault(unit, []).append(f'{rel}:{number}')
    return writers


def owner_table(path):
    rows = {}
    problems = []
    inside = False
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            if line.strip() == BEGIN:
                inside = True
            elif line.strip() == END:
                inside = False
            elif inside:
                m = TABLE_ROW.match(line.strip())
                if m:
                    if m.group(1) in rows:
                        problems.append(f'{os.path.basename(path)}:{number}: "{m.group(1)}" has a second row')
                    rows[m.group(1)] = (m.group(2), m.group(3), number)
    if not rows:
        problems.append(f'{path}: no owner table between "{BEGIN}" and "{END}"')
    return rows, problems


def main(src, architecture):
    keys = schema_keys(src)
    problems = []
    if not keys:
        problems.append('no schema keys found: is SRC_DIR the source folder?')
    writers = find_writers(src, keys)
    for name, units in sorted(writers.items()):
        if len(units) > 1:
            places = '; '.join(', '.join(p) for p in units.values())
            problems.append(f'"{keys[name]}" ({name}) has {len(units)} writers: {places}')
    rows, table_problems = owner_table(architecture)
    problems += table_problems
    doc = os.path.basename(architecture)
    written = {keys[name]: units for name, units in writers.items()}
    for stored, units in sorted(written.items()):
        if len(units) != 1:
            continue
        unit = next(iter(units))
        if stored not in rows:
            problems.append(f'{doc}: "{stored}" is written by src/{unit} but has no row in the owner table')
        elif rows[stored][1].rsplit('.', 1)[0] not in (unit, 'src/' + unit):
            problems.append(f'{doc}:{rows[stored][2]}: "{stored}" is written by src/{unit}, not {rows[stored][1]}')
    for stored, (_, _, number) in sorted(rows.items()):
        if stored not in written:
            problems.append(f'{doc}:{number}: "{stored}" is in the owner table but nothing writes it')
    print(f'{len(written)} written keys')
    for p in problems:
        print(p)
    return 1 if problems else 0


def self_test():
    import contextlib
    import io
    import tempfile
    files = {
        'Models/SettingsSchema.h': 'inline const SettingKey<QString> language{"SelectedLanguage", QStringLiteral("en")};\n'
                                   'inline constexpr SettingKey<bool> formatting{"IsTextFormattingEnabled", true};\n'
                                   'inline constexpr SettingKey<bool> onboarding{"hasCompletedOnboarding", false};\n'
                                   'inline const SettingKey<QString> mode{"audioInputMode"};\n'
                                   'inline const SettingKey<QString> unused{"unusedKey"};\n',
        'Services/Language.cpp': 'void Language::set(const QString &c) { settings::language.set(m_settings, c); }\n'
                                 'void Language::clear() { settings::language.remove(m_settings); }\n',
        'Views/Page.cpp': 'void Page::pick(const QString &c) { m_settings.setString(settings::language, c); }\n'
                          'bool Page::reads() const { return settings::formatting.get(m_settings); }\n'
                          '// settings::formatting.set(m_settings, true) in a comment writes nothing\n',
        'Services/Output.h': 'class Output { BoolSetting m_formatting; };\n',
        'Services/Output.cpp': 'Output::Output(Settings &s) : m_formatting(s, settings::formatting) {}\n',
        'Shell/Windows.cpp': 'auto done = std::make_unique<BoolSetting>(platform.settings, settings::onboarding);\n',
        'Audio/Input.cpp': 'void setMode(Settings &store, QString v) { writeText(store, settings::mode, v); }\n',
    }
    architecture = ('# Notes\n' + BEGIN + '\n| Key | Owner | Written in |\n|---|---|---|\n'
                    '| "SelectedLanguage" | `Language` | `src/Services/Language.cpp` |\n'
                    '| "IsTextFormattingEnabled" | `Output` | `src/Services/Other.cpp` |\n'
                    '| "unusedKey" | `Nobody` | `src/Nowhere.cpp` |\n'
                    '| "audioInputMode" | `Input` | `src/Audio/Input.cpp` |\n' + END + '\n')
    expected = [
        '"SelectedLanguage" (language) has 2 writers: Services/Language.cpp:1, Services/Language.cpp:2; Views/Page.cpp:1',
        'ARCHITECTURE.md: "hasCompletedOnboarding" is written by src/Shell/Windows but has no row',
        'ARCHITECTURE.md:6: "IsTextFormattingEnabled" is written by src/Services/Output, not src/Services/Other.cpp',
        'ARCHITECTURE.md:7: "unusedKey" is in the owner table but nothing writes it',
    ]
    with tempfile.TemporaryDirectory() as root:
        for rel, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, 'src', rel)), exist_ok=True)
            with open(os.path.join(root, 'src', rel), 'w') as f:
                f.write(text)
        with open(os.path.join(root, 'ARCHITECTURE.md'), 'w') as f:
            f.write(architecture)
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            status = main(os.path.join(root, 'src'), os.path.join(root, 'ARCHITECTURE.md'))
    lines = out.getvalue().splitlines()
    found = lines[1:]
    ok = status == 1 and lines[0] == '4 written keys' and len(found) == len(expected) and all(
        any(line.startswith(e) for line in found) for e in expected)
    print(out.getvalue())
    print('self-test', 'passed' if ok else 'FAILED')
    return 0 if ok else 1


def print_rows(src):
    keys = schema_keys(src)
    writers = find_writers(src, keys)
    for name, units in sorted(writers.items(), key=lambda item: keys[item[0]].lower()):
        for unit in units:
            print(f'| "{keys[name]}" | `{unit.rsplit("/", 1)[-1]}` | `src/{unit}.cpp` |')
    return 0


if __name__ == '__main__':
    if sys.argv[1:] == ['--self-test']:
        sys.exit(self_test())
    if len(sys.argv) == 3 and sys.argv[1] == '--rows':
        sys.exit(print_rows(sys.argv[2]))
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
