-- Entry chunk of the demo package: the host calls the global main() once.
function main()
    print("demo: main.lua started")
end
