#!/usr/bin/env bash
echo "kalvor: the demo comes with the program itself; for now run make test." >&2
