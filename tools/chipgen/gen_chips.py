#!/usr/bin/env python3
"""Placeholder: writes no chips yet."""
import argparse, os
ap = argparse.ArgumentParser(); ap.add_argument("--out"); ap.add_argument("--boards")
a = ap.parse_args(); os.makedirs(a.out, exist_ok=True); os.makedirs(a.boards, exist_ok=True)
