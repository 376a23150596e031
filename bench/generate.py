#!/usr/bin/env python3
"""Writes a synthetic firmware program of N C units for the benchmark.

Each unit declares structures, unions, bit fields, arrays, pointers and
typedef chains through a shared header, and defines globals, file statics,
functions with parameters, locals and function statics, spread over many
source lines. The output is deterministic for a given N and seed.

With --shape rich the program has instead a rich type graph, as a firmware
built around a library with a document object model: many shared structure
and union types (nested structures, anonymous unions, bit fields, arrays of
up to three dimensions, pointers to other shared types, self-referencing
list links), of which each unit uses a subset through its globals, function
parameters and locals. The compiler describes in every unit each type
reachable from the ones it uses, through the pointers too.

usage: generate.py OUTDIR UNITS [--seed S] [--functions F] [--structs S]
       generate.py OUTDIR UNITS --shape rich [--seed S] [--types T]
           [--types-per-unit U] [--globals G] [--functions F] [--links L]
           [--link-depth K] [--nesting D] [--bitfields B] [--dims N]
"""
import argparse
import os
import random


def header(rng, structs):
    out = ["#ifndef BENCH_TYPES_H", "#define BENCH_TYPES_H", "",
           "typedef unsigned char u8;", "typedef unsigned short u16;",
           "typedef unsigned int u32;", "typedef long long s64;",
           "typedef u32 reg32_t;", "typedef reg32_t hwreg_t;", ""]
    for s in range(structs):
        out.append("struct shared_%d {" % s)
        out.append("  u8 tag;")
        out.append("  u16 length;")
        out.append("  unsigned flag_a : 3;")
        out.append("  unsigned flag_b : 5;")
        out.append("  hwreg_t regs[%d];" % rng.randint(2, 8))
        out.append("  union { u32 word; u8 bytes[4]; } raw;")
        out.append("  struct shared_%d *next;" % s)
        if s:
            out.append("  struct shared_%d *peer;" % (s - 1))
        out.append("  s64 stamp;")
        out.append("};")
        out.append("typedef struct shared_%d shared_%d_t;" % (s, s))
        out.append("")
    out.append("#endif")
    return "\n".join(out) + "\n"


def unit(rng, index, structs, functions):
    out = ['#include "types.h"', ""]
    local_structs = rng.randint(1, 4)
    for k in range(local_structs):
        out.append("struct local_%d_%d {" % (index, k))
        out.append("  u32 m0;")
        for m in range(1, rng.randint(2, 10)):
            kind = rng.choice(["u8", "u16", "u32", "s64", "hwreg_t", "char *", "float"])
            out.append("  %s m%d;" % (kind, m))
        out.append("  int matrix[%d][%d];" % (rng.randint(1, 4), rng.randint(1, 6)))
        out.append("};")
    out.append("")
    for g in range(rng.randint(3, 8)):
        s = rng.randrange(structs)
        out.append("shared_%d_t g_shared_%d_%d;" % (s, index, g))
    out.append("static struct local_%d_0 s_local_%d;" % (index, index))
    out.append("u32 g_counter_%d = %d;" % (index, index))
    out.append("const u16 g_table_%d[16] = {%s};" % (index, ", ".join(str(rng.randint(0, 999)) for _ in range(16))))
    out.append("volatile hwreg_t *g_port_%d;" % index)
    out.append("")
    for f in range(functions):
        s = rng.randrange(structs)
        name = "unit%d_fn%d" % (index, f)
        static = "static " if f % 3 == 2 else ""
        out.append("%su32 %s(shared_%d_t *p, u32 count, u16 mode)" % (static, name, s))
        out.append("{")
        out.append("  static u32 calls;")
        out.append("  u32 acc = 0;")
        out.append("  struct local_%d_%d scratch;" % (index, rng.randrange(local_structs)))
        out.append("  calls++;")
        for line in range(rng.randint(8, 30)):
            op = rng.choice(["+", "^", "-", "|"])
            out.append("  acc = acc %s (p->regs[%d] * %d);" % (op, line % 2, rng.randint(1, 99)))
            if line % 7 == 0:
                out.append("  if (acc > %du) {" % rng.randint(10, 100000))
                out.append("    p->flag_a = acc & 7;")
                out.append("    acc -= count;")
                out.append("  }")
        out.append("  scratch.m0 = acc;")
        out.append("  p->length = (u16)(acc + mode + scratch.m0);")
        out.append("  g_counter_%d += calls;" % index)
        out.append("  return acc + calls;")
        out.append("}")
        out.append("")
        if static:
            out.append("u32 %s_entry(shared_%d_t *p) { return %s(p, %d, 1); }" % (name, s, name, f))
            out.append("")
    return "\n".join(out) + "\n"


# The rich shape: a type graph like a document object model's.

SCALARS = ["u8", "u16", "u32", "s64", "hwreg_t", "float", "char", "const char *"]


def rich_members(rng, args, depth, indent):
    """Members of a structure at nesting depth `depth`: one or two scalars,
    up to --bitfields bit fields, and each with even odds an array of up to
    --dims dimensions and, below the nesting limit, a nested structure and
    an anonymous union that holds an anonymous structure of bit fields."""
    pad = "  " * indent
    out = []
    for k in range(rng.randint(1, 2)):
        out.append("%s%s v%d_%d;" % (pad, rng.choice(SCALARS), depth, k))
    for k in range(rng.randint(0, args.bitfields)):
        out.append("%sunsigned f%d_%d : %d;" % (pad, depth, k, rng.randint(1, 7)))
    if rng.randrange(2):
        dims = "".join("[%d]" % rng.randint(2, 4) for _ in range(rng.randint(1, args.dims)))
        out.append("%s%s a%d%s;" % (pad, rng.choice(["u8", "u16", "u32"]), depth, dims))
    if depth < args.nesting and rng.randrange(2):
        out.append("%sstruct {" % pad)
        out.extend(rich_members(rng, args, depth + 1, indent + 1))
        out.append("%s} inner%d;" % (pad, depth))
    if depth < args.nesting and rng.randrange(2):
        out.append("%sunion {" % pad)
        out.append("%s  u32 word%d;" % (pad, depth))
        out.append("%s  struct {" % pad)
        out.append("%s    unsigned lo%d : 4;" % (pad, depth))
        out.append("%s    unsigned hi%d : 12;" % (pad, depth))
        out.append("%s  };" % pad)
        out.append("%s};" % pad)
    return out


def rich_level(args, index):
    """The level of a shared type in the pointer graph: 0 to --link-depth,
    the types numbered from level 0 up (all on level 0 without a depth)."""
    return index * (args.link_depth + 1) // args.types


def rich_level_types(args, level):
    """The numbers of the shared types on a level."""
    return [t for t in range(args.types) if rich_level(args, t) == level]


def rich_header(rng, args):
    """The shared types, every fifth a union. With --link-depth D they lie on
    D + 1 levels: the pointers of a type lead to types of the next level and
    those of the last level to none but their own kind, so that a chain of
    pointers from a type is at most D long; without it they lead anywhere.
    With nesting, one type in four also holds one of the next level by
    value. Returns the header text and, per type, the names of its pointers
    to other types."""
    out = ["#ifndef BENCH_TYPES_H", "#define BENCH_TYPES_H", "",
           "typedef unsigned char u8;", "typedef unsigned short u16;",
           "typedef unsigned int u32;", "typedef long long s64;",
           "typedef u32 reg32_t;", "typedef reg32_t hwreg_t;", ""]
    kinds = ["union" if t % 5 == 4 else "struct" for t in range(args.types)]
    for t in range(args.types):
        out.append("typedef %s shared_%d shared_%d_t;" % (kinds[t], t, t))
    out.append("")
    levels = [rich_level_types(args, level) for level in range(args.link_depth + 1)]
    # Defined from the last type back, so that a type held by value (of a
    # later level, or a later number on the one level) is defined first.
    links = [[] for _ in range(args.types)]
    for t in reversed(range(args.types)):
        level = rich_level(args, t)
        if args.link_depth:
            targets = levels[level + 1] if level < args.link_depth else []
        else:
            targets = range(args.types)
        out.append("%s shared_%d {" % (kinds[t], t))
        out.append("  u32 count;")
        out.append("  %s shared_%d *next;" % (kinds[t], t))
        if kinds[t] == "struct":
            out.append("  struct shared_%d *prev;" % t)
        for k in range(args.links if targets else 0):
            target = rng.choice(targets)
            out.append("  %s shared_%d *link%d;" % (kinds[target], target, k))
            links[t].append("link%d" % k)
        held = [u for u in targets if u > t]
        if args.nesting and held and rng.randrange(4) == 0:
            out.append("  shared_%d_t embedded;" % rng.choice(held))
        out.extend(rich_members(rng, args, 0, 1))
        out.append("};")
        out.append("")
    out.append("#endif")
    return "\n".join(out) + "\n", links


def rich_unit(rng, args, index, links):
    used = sorted(rng.sample(range(args.types), min(args.types_per_unit, args.types)))
    out = ['#include "types.h"', ""]
    # Globals over the used types, each used type at least once while there
    # are globals for it; each with the expression that reaches one object.
    objects = []
    for g in range(args.globals):
        t = used[g % len(used)] if g < len(used) else rng.choice(used)
        name = "g%d_%d" % (index, g)
        form = rng.randrange(4)
        if form == 0:
            out.append("shared_%d_t %s;" % (t, name))
            objects.append("%s." % name)
        elif form == 1:
            out.append("shared_%d_t %s[%d];" % (t, name, rng.randint(2, 5)))
            objects.append("%s[1]." % name)
        elif form == 2:
            out.append("shared_%d_t *%s;" % (t, name))
            objects.append("%s->" % name)
        else:
            out.append("static shared_%d_t %s;" % (t, name))
            objects.append("%s." % name)
    out.append("")
    # Functions over the used types; each global is updated by one of them
    # (so that the compiler keeps the statics).
    for f in range(args.functions):
        a, b, c = (rng.choice(used) for _ in range(3))
        name = "unit%d_fn%d" % (index, f)
        static = "static " if f % 3 == 2 else ""
        out.append("%su32 %s(shared_%d_t *p, shared_%d_t *q, u32 n)" % (static, name, a, b))
        out.append("{")
        out.append("  shared_%d_t local;" % c)
        out.append("  u32 acc = n;")
        out.append("  for (; p; p = p->next) {")
        out.append("    acc += p->count;")
        if links[a]:
            link = rng.choice(links[a])
            out.append("    if (p->%s)" % link)
            out.append("      acc ^= p->%s->count;" % link)
        out.append("  }")
        out.append("  local.count = acc;")
        if links[c]:
            out.append("  local.%s = 0;" % rng.choice(links[c]))
        out.append("  if (q)")
        out.append("    q->count = local.count + %d;" % rng.randint(1, 99))
        for g in range(f, args.globals, args.functions):
            expr = objects[g]
            if expr.endswith("->"):
                out.append("  if (%s)" % expr[:-2])
                out.append("    %scount += acc;" % expr)
            else:
                out.append("  %scount += acc;" % expr)
        out.append("  return acc;")
        out.append("}")
        out.append("")
        if static:
            out.append("u32 %s_entry(shared_%d_t *p) { return %s(p, 0, %d); }" % (name, a, name, f))
            out.append("")
    return "\n".join(out) + "\n"


def write_rich(args):
    rng = random.Random(args.seed)
    text, links = rich_header(rng, args)
    with open(os.path.join(args.outdir, "types.h"), "w") as f:
        f.write(text)
    for i in range(args.units):
        with open(os.path.join(args.outdir, "unit%04d.c" % i), "w") as f:
            f.write(rich_unit(rng, args, i, links))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("outdir")
    parser.add_argument("units", type=int)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--shape", choices=["classic", "rich"], default="classic")
    parser.add_argument("--functions", type=int, help="functions per unit (default 12; rich: 24)")
    parser.add_argument("--structs", type=int, default=24, help="shared structures (classic)")
    rich = parser.add_argument_group("rich shape")
    rich.add_argument("--types", type=int, default=240, help="shared structure and union types")
    rich.add_argument("--types-per-unit", type=int, default=48, help="shared types each unit uses")
    rich.add_argument("--globals", type=int, default=32, help="globals per unit")
    rich.add_argument("--links", type=int, default=3, help="pointers of each type to other shared types")
    rich.add_argument("--link-depth", type=int, default=2,
                      help="longest chain of pointers from one shared type through others (0: no bound)")
    rich.add_argument("--nesting", type=int, default=2,
                      help="most levels of nested structures and anonymous unions in a type")
    rich.add_argument("--bitfields", type=int, default=3, help="most bit fields at each nesting level")
    rich.add_argument("--dims", type=int, default=3, help="most dimensions of the arrays")
    args = parser.parse_args()
    os.makedirs(args.outdir, exist_ok=True)
    if args.shape == "rich":
        if args.functions is None:
            args.functions = 24
        counts = [args.links, args.link_depth, args.nesting, args.bitfields, args.globals, args.functions]
        if min(args.types, args.types_per_unit, args.dims) < 1 or min(counts) < 0:
            parser.error("--types, --types-per-unit and --dims must be at least 1, the other counts at least 0")
        write_rich(args)
    else:
        if args.functions is None:
            args.functions = 12
        rng = random.Random(args.seed)
        with open(os.path.join(args.outdir, "types.h"), "w") as f:
            f.write(header(rng, args.structs))
        for i in range(args.units):
            with open(os.path.join(args.outdir, "unit%04d.c" % i), "w") as f:
                f.write(unit(rng, i, args.structs, args.functions))
    with open(os.path.join(args.outdir, "main.c"), "w") as f:
        f.write('#include "types.h"\nint main(void) { return 0; }\n'
                'void _start(void) { main(); for (;;) {} }\n')


if __name__ == "__main__":
    main()
