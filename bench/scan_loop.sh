# Sourced by the clamd benchmarks: the shell loop an operator would write
# in place of the batch.
#
# scan_loop UPLOADS CONF FOUND WORK: for each upload in the folder UPLOADS,
# `unzip -tqq`, `unzip -qq` into WORK/loop, `clamdscan --fdpass` of that
# folder through the clamd of the configuration CONF, the folder emptied;
# each damaged (Z) or infected (V) upload as "NAME CODE" into FOUND,
# sorted. Prints the time in microseconds.
scan_loop() {
  local uploads=$1 conf=$2 found=$3 loop=$4/loop z n t0 t1
  rm -rf "$loop" && mkdir "$loop"
  : >"$found"
  t0=$EPOCHREALTIME
  for z in "$uploads"/*; do
    n=${z##*/}
    if ! unzip -tqq "$z" >/dev/null 2>&1; then
      echo "$n Z" >>"$found"
      continue
    fi
    unzip -qq -o -d "$loop" "$z" >/dev/null 2>&1 || echo "$n Z" >>"$found"
    clamdscan --no-summary --infected --fdpass --config-file="$conf" "$loop" \
      >/dev/null 2>&1 || echo "$n V" >>"$found"
    rm -rf "$loop" && mkdir "$loop"
  done
  t1=$EPOCHREALTIME
  sort -o "$found" "$found"
  echo $((${t1/./} - ${t0/./}))
}
