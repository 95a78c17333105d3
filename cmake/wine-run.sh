#!/usr/bin/env bash
# Run a Windows program under Wine for ctest; the prefix, display and wineserver come from scripts/with-wine.
exec "${WINE:-wine}" "$@"
