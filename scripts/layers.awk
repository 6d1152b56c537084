# Reads the tracked file names (first input), then "file:line:#include ..." lines; prints each
# include that docs/layers.md does not allow.
function layer(p) {
    if (p ~ /^platform\/base\//) return "platform-base"
    if (p ~ /^platform\/kit\//) return "platform-kit"
    if (p ~ /^modules\//) return "modules"
    if (p ~ /^app\/core\//) return "core"
    if (p ~ /^app\/data\//) return "data"
    if (p ~ /^app\/ui\/theme\//) return "theme"
    if (p ~ /^app\/ui\/kit\//) return "kit"
    if (p ~ /^app\/ui\/screens\/[^\/]+\//) return "screens"
    if (p ~ /^app\/main\.[^\/]+$/) return "main"
    if (p ~ /^host\//) return "host"
    if (p ~ /^ios\//) return "ios"
    if (p ~ /^(tests|bench)\//) return "any"
    return ""
}
function dirOf(p) { sub(/[^\/]*$/, "", p); return p }
function feature(p) { split(p, a, "/"); return a[4] }
BEGIN {
    # What each layer may include besides itself, lowest first.
    below["platform-base"] = ""
    below["platform-kit"] = "platform-base"
    below["modules"] = "platform-base platform-kit"
    below["core"] = below["modules"] " modules"
    below["data"] = below["core"] " core"
    below["theme"] = below["data"] " data"
    below["kit"] = below["theme"] " theme"
    below["screens"] = below["kit"] " kit"
    below["main"] = below["screens"] " screens"
    below["host"] = "platform-base ios"
    below["ios"] = "platform-base"
    for (l in below) {
        n = split(below[l], parts, " ")
        for (i = 1; i <= n; i++) may[l, parts[i]] = 1
        may[l, l] = 1
    }
}
FNR == NR { tracked[$0] = 1; next }
{
    file = $0; sub(/:.*/, "", file)
    rest = substr($0, length(file) + 2)
    line = rest; sub(/:.*/, "", line)
    target = rest
    if (!match(target, /"[^"]+"/)) next
    target = substr(target, RSTART + 1, RLENGTH - 2)
    from = layer(file)
    if (from == "any") next
    if (!(target in tracked)) {
        if ((dirOf(file) target) in tracked) target = dirOf(file) target
        else next # generated (build settings, moc) or a system header
    }
    to = layer(target)
    if (from == "") { print file ":" line ": " file " is in no layer of docs/layers.md"; bad = 1; next }
    if (to == "" || !((from, to) in may)) {
        print file ":" line ": includes " target ", which the layer " from " may not include (docs/layers.md)"
        bad = 1
        next
    }
    # A feature reaches another feature only through the screens it opens.
    if (from == "screens" && to == "screens" && feature(file) != feature(target) \
        && target !~ /_(screen|sheet|dialog|modal|page|flow)\.h$/) {
        print file ":" line ": includes " target ", a piece of another feature (docs/layers.md)"
        bad = 1
    }
}
END { exit bad }
