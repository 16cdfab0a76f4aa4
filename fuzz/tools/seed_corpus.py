#!/usr/bin/env python3
"""Seeds the fuzz corpora from the string literals of the test tables.

Each target takes the literals of its tests that look like its input (a JSON
text with the target's words in it); the transcript target also takes each
test file's JSON-lines literals joined as one log. Files are named by the
first 16 hex digits of their SHA-1, so running this again adds only new
seeds. Run from the repository root: python3 fuzz/tools/seed_corpus.py
"""
import glob
import hashlib
import os
import re

RAW = re.compile(r'R"([^(\s]{0,16})\((.*?)\)\1"', re.S)
PLAIN = re.compile(r'(?<![A-Za-z0-9_R])"((?:[^"\\\n]|\\.)*)"')


def unescape(text):
    out = bytearray()
    i = 0
    simple = {'n': 10, 't': 9, 'r': 13, '"': 34, '\\': 92, "'": 39, '0': 0, 'a': 7, 'b': 8, 'f': 12, 'v': 11}
    while i < len(text):
        c = text[i]
        if c == '\\' and i + 1 < len(text):
            n = text[i + 1]
            if n == 'x':
                m = re.match(r'[0-9a-fA-F]{1,2}', text[i + 2:])
                out.append(int(m.group(0), 16))
                i += 2 + len(m.group(0))
                continue
            if n in simple:
                out.append(simple[n])
                i += 2
                continue
            out += n.encode()
            i += 2
            continue
        out += c.encode()
        i += 1
    return bytes(out)


def literals(path):
    src = open(path, encoding='utf-8', errors='replace').read()
    found = [m.group(2).encode() for m in RAW.finditer(src)]
    stripped = RAW.sub('""', src)
    found += [unescape(m.group(1)) for m in PLAIN.finditer(stripped)]
    return found


def looks_json(b):
    t = b.strip()
    return t[:1] in (b'{', b'[')


TARGETS = {
    'request_line': (['engine/tests/model/request*', 'engine/tests/serve/*.cpp'],
                     lambda b: looks_json(b) and (b'"type"' in b or b.strip().startswith(b'["'))),
    'card_pipe_line': (['engine/tests/model/card_op*', 'engine/tests/cards/card_pipe_test.cpp'],
                       lambda b: looks_json(b) and b'"op"' in b),
    'claude_hook': (['engine/tests/cli/hook_test.cpp', 'engine/tests/cli/agents_test.cpp',
                     'engine/tests/model/hook_event_test.cpp', 'engine/tests/hooks/*.cpp'],
                    lambda b: looks_json(b) and (b'hook_event_name' in b or b'"source"' in b)),
    'codex_hook': (['engine/tests/cli/hook_test.cpp', 'engine/tests/cli/agents_test.cpp'],
                   lambda b: looks_json(b) and (b'agent-turn-complete' in b or b'thread-id' in b)),
    'mcp_line': (['engine/tests/mcp/*.cpp', 'engine/tests/cards/*mcp*.cpp'],
                 lambda b: looks_json(b) and b'jsonrpc' in b),
    'cua_answer': (['engine/tests/show/cua_reply_test.cpp'], lambda b: looks_json(b) and b'content' in b),
    'transcripts': (['engine/tests/readers/*.cpp', 'engine/tests/history/*.cpp'], looks_json),
    'desktop_records': (['desktop/tests/model/*.cpp', 'desktop/tests/app/*.cpp'], looks_json),
    'desktop_fixture_document': (['desktop/tests/model/saved_*.cpp', 'desktop/tests/fixture/*.cpp'], looks_json),
}


def main():
    for name, (patterns, wanted) in TARGETS.items():
        folder = os.path.join('fuzz', 'corpus', name)
        os.makedirs(folder, exist_ok=True)
        seeds = []
        for pattern in patterns:
            for path in sorted(glob.glob(pattern)):
                lines = [b for b in literals(path) if wanted(b)]
                seeds += lines
                if name in ('transcripts', 'mcp_line') and lines:
                    seeds.append(b'\n'.join(b.strip() for b in lines) + b'\n')
        added = 0
        for seed in seeds:
            if not seed or len(seed) > 65536:
                continue
            path = os.path.join(folder, hashlib.sha1(seed).hexdigest()[:16])
            if not os.path.exists(path):
                with open(path, 'wb') as f:
                    f.write(seed)
                added += 1
        print(f'{name}: {added} new seeds, {len(os.listdir(folder))} in all')


if __name__ == '__main__':
    main()
