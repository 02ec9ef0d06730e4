#!/usr/bin/env python3
"""Writes the benchmark's corpora, small, into the current folder: the
same generator and seed as bench/throughput, each corpus cut after the
chunk that takes it past 640 KB: past two of the chunks that threads are
handed (a folder of stripped messages is one message of 1.8 MB).

Usage: corpora.py path/to/bench/throughput
Prints the names written, one a line.
"""
import runpy
import sys

# The script's functions, without running its main().
throughput = runpy.run_path(sys.argv[1], run_name="throughput")

for name, chunk in throughput["corpus_chunks"](5601).items():
    throughput["fill"](f"{name}.txt", 640 * 1000, chunk)
    print(name)
