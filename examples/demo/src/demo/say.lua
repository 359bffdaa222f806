-- Every line the demo prints reads "demo: <step>: <text>", one line per thing it does.
return function(step, format, ...)
    print("demo: " .. step .. ": " .. string.format(format, ...))
end
