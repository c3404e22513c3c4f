"""The strongly connected components of a directed graph, for the checks that refuse
include and import cycles (the core's messenger modules, the app's QML modules)."""
import sys


def strongly_connected(nodes, edges):
    """Every component of the graph on `nodes` with `edges` ({node: nodes it points to}), each
    as a sorted list, single nodes included; found by Tarjan's algorithm in a fixed order."""
    index, low, stack, on, found = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on.add(v)
        for w in sorted(edges.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            comp = []
            while True:
                w = stack.pop()
                on.discard(w)
                comp.append(w)
                if w == v:
                    break
            found.append(sorted(comp))

    sys.setrecursionlimit(max(sys.getrecursionlimit(), 10000))
    for v in sorted(nodes):
        if v not in index:
            visit(v)
    return found
