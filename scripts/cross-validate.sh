#!/usr/bin/env bash
# Chooses the landmark trainer's settings by cross-validation across
# subjects: subjects 1-69 are split into five folds (1-14, 15-28, 29-42,
# 43-56, 57-69); for every setting each fold is measured with a file
# trained on the other four, through evaluate_tracker. Prints every fold's
# figures and, per setting, their mean and standard deviation over the
# folds. Needs a build (scripts/build.sh).
#
#   scripts/cross-validate.sh [--data DIR] [--work DIR] [SETTING...]
#
# A SETTING is one argument holding train_tracker options, e.g.
# "--sigma 1.0 --jitter 2"; "" (the default) is the trainer's defaults.
# --data is the annotated photos (default ../shared/data/fgnet), --work
# where the fold files and reports go (default build/cross-validation).
# Exits 1, with no summary, when a fold's model is refused (see
# train_tracker --help) or cannot be measured; 2 on bad usage.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
data="$root/../shared/data/fgnet"
work="$root/build/cross-validation"
settings=()
while [ $# -gt 0 ]; do
  case "$1" in
    --data) data=${2:?--data needs a folder}; shift 2 ;;
    --work) work=${2:?--work needs a folder}; shift 2 ;;
    --help|-h) sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) settings+=("$1"); shift ;;
  esac
done
[ ${#settings[@]} -gt 0 ] || settings=("")
for tool in train_tracker evaluate_tracker; do
  [ -x "$root/build/bin/$tool" ] || { echo "cross-validate: build/bin/$tool is missing; run scripts/build.sh" >&2; exit 2; }
done
[ -d "$data/images" ] && [ -d "$data/labels" ] || { echo "cross-validate: no annotated photos in $data" >&2; exit 2; }
mkdir -p "$work"

folds=(1-14 15-28 29-42 43-56 57-69)
training_subjects() {  # the subjects of every fold but the given one
  local k=$1 out="" j
  for j in "${!folds[@]}"; do
    [ "$j" = "$k" ] || out="${out:+$out,}${folds[$j]}"
  done
  echo "$out"
}

summary="$work/summary.txt"
: > "$summary"
for s in "${!settings[@]}"; do
  setting=${settings[$s]}
  label=${setting:-defaults}
  figures="$work/setting-$s.figures"
  : > "$figures"
  for k in "${!folds[@]}"; do
    model="$work/setting-$s-fold-$((k + 1)).tracker"
    report="$work/setting-$s-fold-$((k + 1)).txt"
    echo "== $label: fold $((k + 1)) of ${#folds[@]} (measured on subjects ${folds[$k]})" >&2
    # A fold whose model the trainer refuses to write (the converter's check
    # fails on it) or the evaluator refuses to measure ends the run: no
    # summary is printed for a setting with a fold missing.
    rm -f "$model"
    # shellcheck disable=SC2086 # a setting is a list of options
    if ! "$root/build/bin/train_tracker" --data "$data" --out "$model" \
      --subjects "$(training_subjects "$k")" $setting > "$report.training"; then
      echo "cross-validate: $label: fold $((k + 1)): no usable model was trained (see above)" >&2
      exit 1
    fi
    if ! "$root/build/bin/evaluate_tracker" --images "$data/images" --labels "$data/labels" \
      --subjects "${folds[$k]}" --model "$model" > "$report"; then
      echo "cross-validate: $label: fold $((k + 1)): the model could not be measured (see above)" >&2
      exit 1
    fi
    # photos found anchor-mean anchor-median all-mean chin mouth-corners
    # and the median of the fit started from the labels (the patch experts' bound)
    awk '/^photos /{gsub(",",""); p=$2; f=$5}
         /^anchor error:/{gsub(",",""); am=$4; amed=$6}
         /^all points:/{gsub(",",""); al=$4}
         /^fit started from the labels:/{gsub(",",""); fl=$9}
         /^per anchor/{for(i=1;i<=NF;i++){if($i=="48:")m1=$(i+1); if($i=="54:")m2=$(i+1); if($i=="7:")c=$(i+1)}}
         END{print p, f, am, amed, al, c, (m1+m2)/2, fl}' "$report" >> "$figures"
    echo "   $(tail -n1 "$figures" | awk '{printf "found %d of %d, anchor mean %s, median %s", $2, $1, $3, $4}')" >&2
  done
  awk -v label="$label" '
    { n++; p+=$1; f+=$2; for(i=3;i<=8;i++){s[i]+=$i; q[i]+=$i*$i} }
    END {
      printf "%s\n  faces found %d of %d (%.1f%%)\n", label, f, p, 100*f/p
      split("anchor-mean anchor-median all-points-mean chin mouth-corners from-labels-median", name, " ")
      for (i=3;i<=8;i++) {
        m=s[i]/n; v=(q[i]-n*m*m)/(n-1); if (v<0) v=0
        printf "  %-19s %.4f +- %.4f\n", name[i-2], m, sqrt(v)
      }
    }' "$figures" | tee -a "$summary"
done
echo "summary in $summary" >&2
