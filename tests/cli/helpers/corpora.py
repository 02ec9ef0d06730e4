#!/usr/bin/env python3
"""Writes the benchmark's corpora, small, into the current folder: the
same generator and seed as bench/throughput, each corpus cut after the
chunk that takes it past 640 KB: past two of the chunks that threads are
handed (a folder of stripped messages is one message of 1.8 MB).

Usage: corpora.py path/to/bench/throughput
Prints the names written, one a line.
"""
import importlib.machinery
import importlib.util
import sys

loader = importlib.machinery.SourceFileLoader("throughput", sys.argv[1])
spec = importlib.util.spec_from_loader("throughput", loader)
throughput = importlib.util.module_from_spec(spec)
loader.exec_module(throughput)

for name, chunk in throughput.corpus_chunks(5601).items():
    throughput.fill(f"{name}.txt", 640 * 1000, chunk)
    print(name)
