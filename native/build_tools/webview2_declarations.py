#!/usr/bin/env python3
"""Reads the WebView2 SDK's header and writes what mingw-w64 needs beside it.

--uuids OUT: __CRT_UUID_DECL for every interface, so that __uuidof (and so ComPtr's As and
IID_PPV_ARGS) knows their ids; mingw's MIDL_INTERFACE drops the id the header gives.
--stubs OUT NAME...: for each named interface a class Stub<NAME> whose every method, its bases'
included, answers E_NOTIMPL; a test's stand-in derives from it and overrides what it serves.
"""
import argparse
import re
import sys

INTERFACE = re.compile(
    r'MIDL_INTERFACE\("([0-9a-fA-F-]{36})"\)\s*\n\s*(\w+)\s*:\s*public\s+(\w+)\s*\{(.*?)\n    \};', re.S)
METHOD = re.compile(r'virtual\s+HRESULT\s+STDMETHODCALLTYPE\s+(\w+)\(\s*(.*?)\)\s*=\s*0;', re.S)
COMMENT = re.compile(r'/\*.*?\*/', re.S)


def interfaces(header):
    found = {}
    for uuid, name, base, body in INTERFACE.findall(header):
        body = COMMENT.sub('', re.sub(r'DECLSPEC_XFGVIRT\([^)]*\)', '', body))
        methods = [(m, ' '.join(p.split())) for m, p in METHOD.findall(body)]
        found[name] = (uuid, base, methods)
    return found


def uuid_declaration(name, uuid):
    parts = uuid.split('-')
    tail = parts[3] + parts[4]
    numbers = [parts[0], parts[1], parts[2]] + [tail[i:i + 2] for i in range(0, 16, 2)]
    return '__CRT_UUID_DECL(%s, %s)' % (name, ', '.join('0x' + n for n in numbers))


def methods_with_bases(found, name):
    uuid, base, methods = found[name]
    return (methods_with_bases(found, base) if base in found else []) + methods


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('header')
    parser.add_argument('--uuids')
    parser.add_argument('--stubs', nargs='+')
    args = parser.parse_args()
    with open(args.header, encoding='utf-8', errors='replace') as f:
        found = interfaces(f.read())
    if not found:
        sys.exit('no interfaces found in ' + args.header)
    if args.uuids:
        with open(args.uuids, 'w') as out:
            out.write('#pragma once\n// Made by webview2_declarations.py from the SDK header.\n')
            for name, (uuid, _, _) in found.items():
                out.write(uuid_declaration(name, uuid) + '\n')
    if args.stubs:
        path, names = args.stubs[0], args.stubs[1:]
        with open(path, 'w') as out:
            out.write('#pragma once\n// Made by webview2_declarations.py from the SDK header.\n')
            out.write('#pragma GCC diagnostic push\n#pragma GCC diagnostic ignored "-Wunused-parameter"\n')
            for name in names:
                if name not in found:
                    sys.exit('no interface ' + name + ' in ' + args.header)
                out.write('class Stub%s : public %s {\npublic:\n' % (name, name))
                for method, params in methods_with_bases(found, name):
                    out.write('    HRESULT STDMETHODCALLTYPE %s(%s) override { return E_NOTIMPL; }\n' % (method, params))
                out.write('};\n')
            out.write('#pragma GCC diagnostic pop\n')


if __name__ == '__main__':
    main()
