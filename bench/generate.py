#!/usr/bin/env python3
"""Writes a synthetic firmware program of N C units for the benchmark.

Each unit declares structures, unions, bit fields, arrays, pointers and
typedef chains through a shared header, and defines globals, file statics,
functions with parameters, locals and function statics, spread over many
source lines. The output is deterministic for a given N and seed.

usage: generate.py OUTDIR UNITS [--seed S] [--functions F]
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("outdir")
    parser.add_argument("units", type=int)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--functions", type=int, default=12)
    parser.add_argument("--structs", type=int, default=24)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    os.makedirs(args.outdir, exist_ok=True)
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
