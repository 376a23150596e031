#!/usr/bin/env python3
"""Lists the functions of C++ sources whose bodies run over a number of lines.

usage: function-lengths.py LIMIT PATH...   (a PATH may be a folder: its .h and
.cpp files, recursively). Prints "LINES FILE:LINE NAME" for each function
longer than LIMIT lines (from the line of its opening brace to that of its
closing one, lambdas and local classes counted in the function that holds
them) and ends with status 1 when there is any.

The reading is lexical: comments, strings and preprocessor lines are
blanked, and a brace opens a function when what precedes it since the last
';', '{' or '}' has a parameter list and is no control statement, type,
namespace, initializer or lambda.
"""
import os
import re
import sys

def strip(text):
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith('//', i):
            j = text.find('\n', i)
            j = n if j < 0 else j
            i = j
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            out.append('\n' * text.count('\n', i, j))
            i = j
        elif c == '"' or c == "'":
            if c == '"' and i > 0 and text[i-1] == 'R':
                m = re.match(r'"([^(]*)\(', text[i:])
                end = text.find(')' + m.group(1) + '"', i)
                out.append('""' + '\n' * text.count('\n', i, end))
                i = end + len(m.group(1)) + 2
                continue
            j = i + 1
            while j < n and text[j] != c:
                if text[j] == '\\':
                    j += 1
                j += 1
            out.append(c + c)
            i = j + 1
        elif c == '#' and (i == 0 or text[i-1] == '\n'):
            j = i
            while True:
                k = text.find('\n', j)
                if k < 0: k = n; break
                if text[k-1] == '\\': j = k + 1; continue
                break
            out.append('\n' * text.count('\n', i, k))
            i = k
        else:
            out.append(c)
            i += 1
    return ''.join(out)

NOT_FUNC = re.compile(r'\b(class|struct|union|namespace|enum|if|for|while|switch|catch|do|else|return|try)\b|=\s*$|\]\s*(\([^)]*\))?\s*(mutable)?\s*(->[^{]*)?$')

def functions(path):
    text = strip(open(path, encoding='utf-8', errors='replace').read())
    stack = []  # (is_func, start_line, name)
    line = 1
    last = 0
    for i, c in enumerate(text):
        if c == '\n':
            line += 1
        elif c == '{':
            head = text[last:i]
            headline = ' '.join(head.split())
            in_func = any(f for f, _, _ in stack)
            is_func = (not in_func and '(' in headline and ')' in headline
                       and not NOT_FUNC.search(headline.split('(')[0] + ' ' + headline[-40:]))
            name = headline.split('(')[0].split()[-1] if is_func and headline.split('(')[0].split() else ''
            stack.append((is_func, line, name))
            last = i + 1
        elif c == '}':
            if stack:
                f, start, name = stack.pop()
                if f:
                    yield name, start, line, line - start + 1
            last = i + 1
        elif c == ';':
            last = i + 1

def sources(paths):
    for path in paths:
        if os.path.isdir(path):
            for folder, _, names in sorted(os.walk(path)):
                for name in sorted(names):
                    if name.endswith(('.h', '.cpp')):
                        yield os.path.join(folder, name)
        else:
            yield path


def main():
    if len(sys.argv) < 3:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    limit = int(sys.argv[1])
    found = 0
    for path in sources(sys.argv[2:]):
        for name, start, _, count in functions(path):
            if count > limit:
                print(f'{count:5d} {path}:{start} {name}')
                found += 1
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main())
