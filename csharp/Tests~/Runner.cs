using System;
using System.Linq;
using System.Reflection;

/// <summary>Marks a test: a public static method without parameters.</summary>
[AttributeUsage(AttributeTargets.Method)]
sealed class TestAttribute : Attribute {}

sealed class AssertionFailed : Exception
{
    public AssertionFailed(string message) : base(message) {}
}

static class Assert
{
    public static void True(bool condition, string what)
    {
        if (!condition)
            throw new AssertionFailed(what);
    }

    public static void Equal<T>(T expected, T actual, string what)
    {
        if (!Equals(expected, actual))
            throw new AssertionFailed(what + ": expected " + expected + ", got " + actual);
    }

    public static TException Throws<TException>(Action action, string what) where TException : Exception
    {
        try
        {
            action();
        }
        catch (TException error)
        {
            return error;
        }
        throw new AssertionFailed(what + ": no " + typeof(TException).Name);
    }
}

/// <summary>Runs every [Test] of the assembly (or those whose names contain the
/// arguments) and prints "N passed, N failed"; exit status 1 when any failed.</summary>
static class Runner
{
    static int Main(string[] args)
    {
        var tests = typeof(Runner).Assembly.GetTypes()
                        .SelectMany(type => type.GetMethods(BindingFlags.Public | BindingFlags.Static))
                        .Where(method => method.GetCustomAttribute<TestAttribute>() != null)
                        .Where(method => args.Length == 0 ||
                                         args.Any(a => (method.DeclaringType.Name + "." + method.Name).Contains(a)))
                        .OrderBy(method => method.DeclaringType.Name + "." + method.Name);
        int passed = 0, failed = 0;
        foreach (var test in tests)
        {
            string name = test.DeclaringType.Name + "." + test.Name;
            try
            {
                test.Invoke(null, null);
                Console.WriteLine("ok      " + name);
                ++passed;
            }
            catch (TargetInvocationException error)
            {
                Console.WriteLine("FAILED  " + name + ": " + error.InnerException);
                ++failed;
            }
        }
        Console.WriteLine(passed + " passed, " + failed + " failed");
        return failed == 0 && passed > 0 ? 0 : 1;
    }
}
