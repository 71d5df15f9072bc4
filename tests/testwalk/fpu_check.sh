#!/usr/bin/env bash
# Checks which unit an object's floating-point arithmetic runs on: "x87" wants x87 arithmetic
# and no SSE2 arithmetic on doubles, "sse2" the other way round. The object must hold the
# routine named by the third argument (RenderThread when none is given).
set -u
object=$1
want=$2
routine=${3:-RenderThread}
listing=$(objdump -d --no-show-raw-insn "$object") || { echo "FAIL: cannot read $object"; exit 1; }
grep -q "$routine" <<<"$listing" || { echo "FAIL: no $routine in $object"; exit 1; }
ops=$(grep -oE '^\s+[0-9a-f]+:\s+[a-z0-9]+' <<<"$listing" | awk '{print $2}')
x87=$(grep -cE '^(fadd|faddp|fsub|fsubp|fsubr|fsubrp|fmul|fmulp|fdiv|fdivp|fdivr|fdivrp|fsqrt|fadd[sl]|fsub[sl]|fsubr[sl]|fmul[sl]|fdiv[sl]|fdivr[sl])$' <<<"$ops")
sse2=$(grep -cE '^(addsd|subsd|mulsd|divsd|sqrtsd|minsd|maxsd|addpd|subpd|mulpd|divpd|sqrtpd|minpd|maxpd)$' <<<"$ops")
echo "$object: $x87 x87 arithmetic instructions, $sse2 SSE2 double arithmetic instructions"
case $want in
  x87) [ "$x87" -ge 20 ] && [ "$sse2" -eq 0 ] || { echo "FAIL: not x87 arithmetic"; exit 1; } ;;
  sse2) [ "$sse2" -ge 20 ] && [ "$x87" -eq 0 ] || { echo "FAIL: not SSE2 arithmetic"; exit 1; } ;;
  *) echo "FAIL: want x87 or sse2"; exit 1 ;;
esac
echo PASS
