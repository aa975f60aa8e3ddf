# Sourced by the scripts that start programs in the background. A background child that has
# ended is reaped by the shell at once, and its process id may then be taken by any other
# process on the machine (a test running beside this one): so a process id is asked about or
# signalled only while its process is still a child of this shell.
#   child_running <pid>                whether that process is (still) a child of this shell
#   signal_children <signal> <pid>...  sends the signal to those of them that are
child_running() {
    local stat state parent
    # Read by the shell itself: this runs in loops that time a quit to the millisecond.
    { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
    # Past the command's name, which may hold spaces and parentheses: state, then parent. A
    # child that has ended but is not reaped yet (Z) runs no more.
    stat=${stat##*) }
    read -r state parent _ <<<"$stat"
    [[ $parent == "$BASHPID" && $state != Z ]]
}
signal_children() {
    local signal=$1 pid
    shift
    for pid in "$@"; do
        if child_running "$pid"; then
            kill "-$signal" "$pid" 2>/dev/null || true
        fi
    done
}
